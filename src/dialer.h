// Opening a connection to the application's endpoint.
#pragma once

#include <memory>
#include <string>

#include "error.h"
#include "expected.h"
#include "streams.h"

namespace zorvane {

// The endpoint exists but takes no further client for now. Only dialers of
// named-pipe endpoints report it; osDialer never does. The relay retries it
// for a while before it reports the application busy.
extern const error& errPipeBusy;

class dialer {
 public:
  virtual ~dialer() = default;
  virtual expected<std::shared_ptr<connection>> Dial(const std::string& address) const = 0;
};

// Connects to a Unix-domain stream socket at a filesystem path; the
// platform's error comes back unchanged, with its errno.
class osDialer : public dialer {
 public:
  expected<std::shared_ptr<connection>> Dial(const std::string& address) const override;
};

// A connection over a connected stream socket, which it owns. Writes never
// raise SIGPIPE; Close shuts the socket down, so that a read or write pending
// on another thread fails at once, and the descriptor itself is released
// with the last reference.
std::shared_ptr<connection> socketConnection(int fd);

}  // namespace zorvane
