// Opening a connection to the application's endpoint.
#pragma once

#include <memory>
#include <string>

#include "error.h"
#include "expected.h"
#include "streams.h"

namespace zorvane {

// The endpoint exists but takes no further client for now: a socket whose
// listener's queue is full, a named pipe whose every instance is taken. The
// relay retries it for a while before it reports the application busy.
extern const error& errPipeBusy;

class dialer {
 public:
  virtual ~dialer() = default;
  virtual expected<std::shared_ptr<connection>> Dial(const std::string& address) const = 0;
};

// Connects to the application's endpoint: on POSIX a Unix-domain stream
// socket at a filesystem path, on Windows a named pipe (\\.\pipe\NAME).
// The platform's error comes back unchanged, with its errno, except that a
// listener whose queue is full, or a pipe whose instances are all taken, is
// errPipeBusy at once. An endpoint served by another user is refused as a
// permission failure; a refusal of root's tells how to run `binName`, the
// relay's command, as the peer's user.
class osDialer : public dialer {
 public:
  explicit osDialer(std::string binName) : binName_(std::move(binName)) {}
  expected<std::shared_ptr<connection>> Dial(const std::string& address) const override;

 private:
  std::string binName_;
};

}  // namespace zorvane
