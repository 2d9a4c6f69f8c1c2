// Feeding the relay's standard input to the application.
#pragma once

#include <utility>

#include "error.h"

namespace zorvane {

// Reading the relay's standard input failed; `err` is the read's own error.
// It keeps `err` out of its chain: the session finds this node with `as`.
struct stdinReadError : errorNode {
  explicit stdinReadError(error err) : errorNode("stdin: " + err.message()), err(std::move(err)) {}
  error err;
};

}  // namespace zorvane
