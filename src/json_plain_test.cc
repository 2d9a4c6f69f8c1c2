#include "json_plain.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane {
namespace {

bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Every byte value at every place within and around the eight-byte words,
// with plain bytes after it too, and at the very end of the text.
TEST(PlainPrefixTest, StopsAtTheFirstByteThatNeedsAttention) {
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 20; ++at) {
      for (size_t after : {0, 1, 7, 8, 9}) {
        std::string s(at, 'a');
        s += static_cast<char>(b);
        s.append(after, 'z');
        size_t want = plain(static_cast<unsigned char>(b)) ? s.size() : at;
        ASSERT_EQ(plainPrefix(s), want) << "byte " << b << " at " << at << " followed by " << after;
      }
    }
  }
}

// A stop byte next to others that would set false alarms in the word test
// (a borrow out of a zero byte) is still found first.
TEST(PlainPrefixTest, FirstOfSeveralStops) {
  struct {
    std::string text;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {std::string("abcdefg\0\x01hij", 12), 7},
      {"abcdef\x1f\"", 6},
      {"abcdefgh\\\"", 8},
      {"\x80" "abcdefgh", 0},
      {"abcdefgh\x7f\x7f", 10},
      {"abcdefghijklmno\xff", 15},
      {"<>&/ {}[]:,0123456789", 21},
  };
  for (const auto& c : cases) EXPECT_EQ(plainPrefix(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zorvane
