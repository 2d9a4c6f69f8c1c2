// UTF-8 as the Unicode Standard's table of well-formed byte sequences has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvane {

// The replacement character U+FFFD as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence that starts at s[i] (1 to 4), with
// its code point in `cp`; 0 when s[i] does not start one.
size_t decodeRune(std::string_view s, size_t i, uint32_t& cp);

// Appends the UTF-8 bytes of a code point.
void appendRune(std::string& out, uint32_t cp);

// Appends `s` with every byte that is not part of a well-formed sequence
// replaced by U+FFFD.
void appendRepaired(std::string& out, std::string_view s);

// The length of the leading run of ASCII bytes of s.
size_t asciiPrefix(std::string_view s);

}  // namespace zorvane
