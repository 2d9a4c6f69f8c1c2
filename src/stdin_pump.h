// Feeding the relay's standard input to the application.
#pragma once

#include <string_view>
#include <utility>

#include "error.h"

namespace zorvane {

// Reading the relay's standard input failed; `err` is the read's own error.
// It keeps `err` out of its chain: the session finds this node with `as`.
struct stdinReadError : errorNode {
  explicit stdinReadError(error err) : errorNode("stdin: " + err.message()), err(std::move(err)) {}
  error err;
};

// Splits off an incomplete but valid beginning of a UTF-8 sequence (one to
// three bytes) at the very end, so that no character is cut across frames.
std::pair<std::string_view, std::string_view> splitUTF8(std::string_view bytes);

}  // namespace zorvane
