#include "json_plain.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane {
namespace {

// Every byte value at every place within and around the 16-byte blocks, with
// plain bytes after it too, and at the very end of the text.
TEST(PlainPrefixTest, StopsAtTheFirstByteThatNeedsAttention) {
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 36; ++at) {
      for (size_t after : {0, 1, 15, 16, 17}) {
        std::string s(at, 'a');
        s += static_cast<char>(b);
        s.append(after, 'z');
        size_t want = isPlain(static_cast<unsigned char>(b)) ? s.size() : at;
        ASSERT_EQ(plainPrefix(s), want) << "byte " << b << " at " << at << " followed by " << after;
      }
    }
  }
}

// The run is copied to another buffer, or moved down within its own by any
// distance, without touching a byte past it that is still to be read.
TEST(MovePlainTest, CopiesTheRunAndLeavesTheRestUnread) {
  for (size_t run : {0, 1, 15, 16, 17, 31, 32, 40}) {
    for (size_t gap = 0; gap <= 20; ++gap) {
      std::string text = std::string(run, 'p') + "\\" + std::string(20, 'q');
      std::string buf = std::string(gap, '-') + text;
      ASSERT_EQ(movePlain(buf.data(), buf.data() + gap, text.size()), run);
      EXPECT_EQ(buf.substr(0, run), text.substr(0, run)) << run << " moved by " << gap;
      EXPECT_EQ(buf.substr(gap + run), text.substr(run)) << run << " moved by " << gap;
    }
    std::string text = std::string(run, 'p') + "\"";
    std::string other(run + 16, '-');
    ASSERT_EQ(movePlain(other.data(), text.data(), text.size()), run);
    EXPECT_EQ(other.substr(0, run), text.substr(0, run));
  }
}

// The first of several stops is the one found.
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
      {"abcdefghijklmnopqrstuvwxyz01234\x1f\"", 31},
      {"<>&/ {}[]:,0123456789", 21},
  };
  for (const auto& c : cases) EXPECT_EQ(plainPrefix(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace zorvane
