// Opening a connection to the application's endpoint.
#pragma once

#include <cerrno>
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

// An endpoint served by another user than the relay's, refused as a
// permission failure (EPERM). `user` is that user's name where the dialer
// learnt it, "" otherwise, so that the relay can say how to run as that user.
struct servedByAnotherUser : osError {
  servedByAnotherUser(std::string message, std::string user)
      : osError(EPERM, std::move(message)), user(std::move(user)) {}
  std::string user;
};

// A peer that the relay will not hand its token, refused as a permission
// failure (EPERM): "<context>: <why>".
error refusedPeer(const std::string& context, const std::string& why);

class dialer {
 public:
  virtual ~dialer() = default;
  virtual expected<std::shared_ptr<connection>> Dial(const std::string& address) const = 0;
};

// Connects to the application's endpoint: on POSIX a Unix-domain stream
// socket at a filesystem path, on Windows a named pipe (\\.\pipe\NAME).
// The platform's error comes back unchanged, with its errno, except that a
// listener whose queue is full, or a pipe whose instances are all taken, is
// errPipeBusy at once, and that a peer the relay may not trust is refused as
// a permission failure: one that runs as another user (servedByAnotherUser),
// or whose user cannot be told.
class osDialer : public dialer {
 public:
  expected<std::shared_ptr<connection>> Dial(const std::string& address) const override;
};

}  // namespace zorvane
