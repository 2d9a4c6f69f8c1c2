// For the end-to-end tests: the demo application, started directly over a
// sandbox's data folder, as the real application side of the protocol.
#pragma once

#include <sys/types.h>

#include "relay_process.h"

namespace zorvane::e2e {

// Runs until stopped, with SIGTERM, or until the value goes.
class demoApp {
 public:
  explicit demoApp(const sandbox& box);
  ~demoApp();
  demoApp(const demoApp&) = delete;
  demoApp& operator=(const demoApp&) = delete;

  pid_t pid() const { return pid_; }

  // SIGTERM, then its exit status; -1 when it had to be killed.
  int stop();

 private:
  pid_t pid_ = -1;
};

}  // namespace zorvane::e2e
