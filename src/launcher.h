// Starting the application.
#pragma once

#include "config.h"
#include "error.h"

namespace zorvane {

class launcher {
 public:
  virtual ~launcher() = default;
  // Starts the plan's program and returns once it has been started.
  virtual error Launch(const launchCmd& plan) const = 0;
};

// Starts the program detached: a session of its own, its working folder from
// the plan, the null device as its standard streams, never waited for.
class osLauncher : public launcher {
 public:
  error Launch(const launchCmd& plan) const override;
};

}  // namespace zorvane
