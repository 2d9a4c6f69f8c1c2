// Numbers given on a command line, read strictly: the whole word or nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "clock.h"

namespace zorvane::demo {

// A decimal integer with an optional "-".
bool parseInteger(std::string_view word, int64_t& out);

// A count of seconds, possibly fractional, not negative, at most a billion.
bool parseSeconds(std::string_view word, duration& out);

}  // namespace zorvane::demo
