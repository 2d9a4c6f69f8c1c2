// For the end-to-end tests: the demo application, started directly over a
// sandbox's data folder, as the real application side of the protocol.
#pragma once

#include "relay_process.h"
#include "test_support.h"

namespace zorvane::e2e {

// Runs until stopped, with SIGTERM, or until the value goes.
class demoApp : public childProcess {
 public:
  explicit demoApp(const sandbox& box);
};

}  // namespace zorvane::e2e
