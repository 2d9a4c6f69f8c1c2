// UTF-8 as the Unicode Standard's table of well-formed byte sequences has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zorvane {

// The replacement character U+FFFD as UTF-8.
inline constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// The length of the sequence that a lead byte announces: 1 for ASCII, 2 to 4,
// or 0 for a byte that can never begin a sequence.
constexpr size_t announcedLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow `lead` as a sequence's second byte: the table
// narrows the range after E0, ED, F0 and F4 to keep out overlong forms,
// surrogates and code points past U+10FFFF.
constexpr bool validSecond(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return isContinuation(b);
  }
}

// The length of the well-formed sequence that starts at s[i] (1 to 4), with
// its code point in `cp`; 0 when s[i] does not start one. Inline: the JSON
// reader and writer call it for every character that is not ASCII.
inline size_t decodeRune(std::string_view s, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  size_t len = announcedLength(lead);
  if (len == 1) {
    cp = lead;
    return 1;
  }
  if (len == 0 || i + len > s.size() || !validSecond(lead, byte(i + 1))) return 0;
  cp = lead & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if (!isContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return len;
}

// Writes the UTF-8 bytes of a code point (at most four) and returns their count.
size_t encodeRune(char* out, uint32_t cp);

}  // namespace zorvane
