#include "utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_plain.h"
#include "test_support.h"

namespace zorvane {
namespace {

// The reference: the Unicode Standard's table of well-formed byte sequences,
// row by row, written apart from utf8.h.
struct byteRange {
  unsigned char lo, hi;
};
struct sequenceRow {
  size_t length;
  byteRange bytes[4];
};
constexpr sequenceRow kWellFormed[] = {
    {1, {{0x00, 0x7F}}},
    {2, {{0xC2, 0xDF}, {0x80, 0xBF}}},
    {3, {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {3, {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}}},
    {3, {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {4, {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

// The length of the well-formed sequence that the n bytes at p begin with,
// or 0.
size_t referenceLength(const unsigned char* p, size_t n) {
  for (const sequenceRow& row : kWellFormed) {
    if (p[0] < row.bytes[0].lo || p[0] > row.bytes[0].hi) continue;
    if (row.length > n) return 0;
    for (size_t i = 1; i < row.length; ++i)
      if (p[i] < row.bytes[i].lo || p[i] > row.bytes[i].hi) return 0;
    return row.length;
  }
  return 0;
}

// The code point's bytes, by the bit layout of each length.
std::string encoded(uint32_t cp, size_t length) {
  static constexpr unsigned char kLead[] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  std::string out(length, '\0');
  for (size_t i = length - 1; i > 0; --i, cp >>= 6) out[i] = static_cast<char>(0x80 | (cp & 0x3F));
  out[0] = static_cast<char>(kLead[length] | cp);
  return out;
}

size_t shortestLength(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

size_t lengthOf(std::string_view s) {
  return sequenceLength(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}
size_t referenceLengthOf(std::string_view s) {
  return referenceLength(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Where the plain run at the start of s ends, by the reference.
size_t referenceRun(direction d, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && !isPlain(c)) break;
    size_t len = referenceLengthOf(s.substr(i));
    if (!len) break;
    if (d == direction::writing && s.substr(i, len) == "\xe2\x80\xa8") break;
    if (d == direction::writing && s.substr(i, len) == "\xe2\x80\xa9") break;
    i += len;
  }
  return i;
}

// Whether all of s is well-formed, by the reference.
bool referenceWellFormed(std::string_view s) {
  for (size_t i = 0, len; i < s.size(); i += len)
    if (!(len = referenceLengthOf(s.substr(i)))) return false;
  return true;
}

TEST(UTF8Test, EveryCodePointAgreesWithTheReference) {
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    std::string bytes = encoded(cp, shortestLength(cp));
    size_t want = surrogate ? 0 : bytes.size();
    ASSERT_EQ(referenceLengthOf(bytes), want) << cp;
    ASSERT_EQ(lengthOf(bytes), want) << cp;
    if (surrogate) continue;
    char out[4];
    ASSERT_EQ(std::string_view(out, encodeRune(out, cp)), bytes) << cp;
    uint32_t back = 0;
    ASSERT_EQ(decodeRune(bytes, 0, back), bytes.size()) << cp;
    ASSERT_EQ(back, cp);
    // Every longer form is overlong, and every form cut short is ill-formed.
    for (size_t longer = bytes.size() + 1; longer <= 4; ++longer) ASSERT_EQ(lengthOf(encoded(cp, longer)), 0u) << cp;
    for (size_t cut = 1; cut < bytes.size(); ++cut) ASSERT_EQ(lengthOf(bytes.substr(0, cut)), 0u) << cp;
  }
  // Past U+10FFFF, with F4 and with the lead bytes that never begin a sequence.
  for (uint32_t cp : {0x110000u, 0x13FFFFu, 0x140000u, 0x1FFFFFu}) ASSERT_EQ(lengthOf(encoded(cp, 4)), 0u) << cp;
}

// Every lead byte with every second byte, alone and followed by
// continuation bytes: sequenceLength as the reference.
TEST(UTF8Test, EveryOneAndTwoBytePrefixAgreesWithTheReference) {
  for (int b0 = 0; b0 < 256; ++b0) {
    std::string one(1, static_cast<char>(b0));
    ASSERT_EQ(lengthOf(one), referenceLengthOf(one)) << b0;
    for (int b1 = 0; b1 < 256; ++b1) {
      std::string two = one + static_cast<char>(b1);
      ASSERT_EQ(lengthOf(two), referenceLengthOf(two)) << b0 << " " << b1;
      std::string full = two + "\x80\xbf";
      ASSERT_EQ(lengthOf(full), referenceLengthOf(full)) << b0 << " " << b1;
    }
  }
}

// Each kernel, reading and writing, ends its run where the reference
// does: over every code point, and over every prefix of two bytes beyond
// ASCII at each place around the ends of blocks of 16 and 32.
TEST(UTF8Test, EveryBlockScanAgreesWithTheReference) {
  std::vector<plainScans> scans = availablePlainScans();
  std::string all;
  for (uint32_t cp = 0x20; cp <= 0x10FFFF; ++cp)
    if (cp != '"' && cp != '\\' && (cp < 0xD800 || cp > 0xDFFF)) all += encoded(cp, shortestLength(cp));
  for (const plainScans& scan : scans) {
    for (direction d : {direction::reading, direction::writing}) {
      for (size_t from = 0; from < all.size();) {
        std::string_view rest = std::string_view(all).substr(from);
        size_t run = scan.skip(d, rest);
        ASSERT_EQ(run, referenceRun(d, rest)) << scan.name << " from " << from;
        from += run ? run : 3;  // past a separator when writing
      }
    }
  }
  for (int b0 = 0x80; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (size_t at : {0, 13, 14, 15, 29, 30, 31}) {
        std::string s = std::string(at, 'a') + static_cast<char>(b0) + static_cast<char>(b1) + "\x80\xbf" + "0123456789abcdefghijklmnopqrstuvwxyz";
        for (direction d : {direction::reading, direction::writing}) {
          size_t want = referenceRun(d, s);
          for (const plainScans& scan : scans) ASSERT_EQ(scan.skip(d, s), want) << scan.name << " " << b0 << " " << b1 << " at " << at;
        }
      }
    }
  }
}

// Each scan's check of spans says of whole texts what the reference says:
// for every code point at every place in a block, for every prefix of two
// bytes beyond ASCII at each place around the ends of lanes of 16, blocks of
// 32 and spans of 64, and for characters that the text's end cuts short.
TEST(UTF8Test, EverySpanCheckAgreesWithTheReference) {
  std::vector<plainScans> scans = availablePlainScans();
  std::string all;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) all += encoded(cp, shortestLength(cp));
  ASSERT_TRUE(referenceWellFormed(all));
  for (const plainScans& scan : scans) {
    for (size_t at = 0; at < 32; ++at) {
      ASSERT_TRUE(scan.wellFormed(std::string(at, 'a') + all)) << scan.name << " at " << at;
    }
  }
  for (int b0 = 0x80; b0 < 256; ++b0) {
    for (int b1 = 0; b1 < 256; ++b1) {
      for (size_t at : {0, 14, 15, 16, 30, 31, 32, 47, 62, 63}) {
        for (std::string_view tail : {"", "\x80", "\x80\xbf" "0123456789abcdefghijklmnopqrstuvwxyz"}) {
          std::string s = std::string(at, 'a') + static_cast<char>(b0) + static_cast<char>(b1) + std::string(tail);
          bool want = referenceWellFormed(s);
          for (const plainScans& scan : scans) {
            ASSERT_EQ(scan.wellFormed(s), want) << scan.name << " " << b0 << " " << b1 << " at " << at << " tail "
                                                << tail.size();
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace zorvane
