// Reading the relay's first frame.
#pragma once

#include <string_view>

#include "error.h"
#include "frame.h"

namespace zorvane::demo {

// Decodes one hello line (its line end already removed) by the wire's JSON
// rules; a frame of another kind or protocol version is refused too.
error decodeHello(std::string_view text, helloFrame& out);

}  // namespace zorvane::demo
