// Classes of ASCII bytes that the relay's parsers share.
#pragma once

namespace zorvane {

// A decimal digit, whatever the locale.
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace zorvane
