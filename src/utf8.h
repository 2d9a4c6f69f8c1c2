// UTF-8 as the Unicode Standard's table of well-formed byte sequences has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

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

// The length of the well-formed sequence at the start of the n bytes at p
// (n >= 1): 1 to 4, or 0 when they do not begin with one.
inline size_t sequenceLength(const unsigned char* p, size_t n) {
  size_t len = announcedLength(p[0]);
  if (len <= 1) return len;
  if (len > n || !validSecond(p[0], p[1])) return 0;
  if (len > 2 && !isContinuation(p[2])) return 0;
  if (len > 3 && !isContinuation(p[3])) return 0;
  return len;
}

// The length of the well-formed sequence that starts at s[i] (1 to 4), with
// its code point in `cp`; 0 when s[i] does not start one. Inline: the JSON
// reader and writer call it for every character that is not ASCII.
inline size_t decodeRune(std::string_view s, size_t i, uint32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  size_t len = sequenceLength(p, s.size() - i);
  if (len == 0) return 0;
  cp = len == 1 ? p[0] : p[0] & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (p[k] & 0x3F);
  return len;
}

// Writes the UTF-8 bytes of a code point (at most four) and returns their
// count. Inline: the JSON reader calls it for every \u escape.
inline size_t encodeRune(char* out, uint32_t cp) {
  auto put = [&](size_t k, uint32_t bits) { out[k] = static_cast<char>(bits); };
  if (cp < 0x80) {
    put(0, cp);
    return 1;
  }
  if (cp < 0x800) {
    put(0, 0xC0 | (cp >> 6));
    put(1, 0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    put(0, 0xE0 | (cp >> 12));
    put(1, 0x80 | ((cp >> 6) & 0x3F));
    put(2, 0x80 | (cp & 0x3F));
    return 3;
  }
  put(0, 0xF0 | (cp >> 18));
  put(1, 0x80 | ((cp >> 12) & 0x3F));
  put(2, 0x80 | ((cp >> 6) & 0x3F));
  put(3, 0x80 | (cp & 0x3F));
  return 4;
}

// Splits off an incomplete but valid beginning of a UTF-8 sequence (one to
// three bytes) at the very end, so that no character is cut across pieces.
inline std::pair<std::string_view, std::string_view> splitUTF8(std::string_view bytes) {
  size_t len = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  size_t i = len;
  while (i > 0 && len - i < 4 && isContinuation(at(i - 1))) --i;
  if (i == 0 || len - i >= 4) return {bytes, {}};
  size_t lead = i - 1, k = len - lead;
  size_t want = announcedLength(at(lead));
  if (want <= 1 || k >= want) return {bytes, {}};
  if (k >= 2 && !validSecond(at(lead), at(lead + 1))) return {bytes, {}};
  if (k == 3 && !isContinuation(at(lead + 2))) return {bytes, {}};
  return {bytes.substr(0, lead), bytes.substr(lead)};
}

}  // namespace zorvane
