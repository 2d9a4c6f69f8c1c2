#include "json_plain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvane {
namespace {

// What a run may meet: every single byte, and characters well-formed,
// ill-formed, cut short, and the two separators.
std::vector<std::string> pieces() {
  std::vector<std::string> all;
  for (int b = 0; b < 256; ++b) all.emplace_back(1, static_cast<char>(b));
  for (const char* s : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xe2\x80\xa8",
                        "\xe2\x80\xa9", "\xe2\x80\xaa", "\xc3", "\xe6\x97", "\xf0\x9f\x98", "\xc3\xa9\xe6\x97\xa5",
                        "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xc3\xa9\xa9", "\xc3\""})
    all.emplace_back(s);
  return all;
}

// The length of the plain run at the start of `s`.
template <direction D>
size_t plainPrefix(std::string_view s) {
  const char* p = s.data();
  skipPlain<D>(p, s.data() + s.size());
  return static_cast<size_t>(p - s.data());
}

// movePlain from `from` to `to`, which both move on by the run's length.
template <direction D>
size_t moved(char* to, const char* from, size_t n) {
  char* o = to;
  const char* p = from;
  movePlain<D>(o, p, from + n);
  EXPECT_EQ(o - to, p - from);
  return static_cast<size_t>(p - from);
}

template <direction D>
void checkAgainstTwin(const std::string& s, const std::string& label) {
  size_t want = plain_detail::scalarRun<D>(s.data(), s.size());
  ASSERT_EQ(plainPrefix<D>(s), want) << label;
  // Moved down in place by any distance: the run lands in front, and nothing
  // from the run's end on is touched.
  for (size_t gap : {1, 2, 3, 15, 16, 17}) {
    std::string buf = std::string(gap, '-') + s;
    ASSERT_EQ(moved<D>(buf.data(), buf.data() + gap, s.size()), want) << label << " moved by " << gap;
    ASSERT_EQ(buf.substr(0, want), s.substr(0, want)) << label << " moved by " << gap;
    ASSERT_EQ(buf.substr(gap + want), s.substr(want)) << label << " moved by " << gap;
  }
  std::string other(s.size() + 16, '-');
  ASSERT_EQ(moved<D>(other.data(), s.data(), s.size()), want) << label;
  ASSERT_EQ(other.substr(0, want), s.substr(0, want)) << label;
}

// The blocks against the byte-by-byte twin, with each piece at every place
// within and around the 16-byte blocks, plain bytes after it or the end.
TEST(PlainRunTest, BlocksAgreeWithTheScalarTwin) {
  for (const std::string& piece : pieces()) {
    for (size_t at = 0; at < 36; ++at) {
      for (size_t after : {0, 1, 2, 15, 16, 17}) {
        std::string s = std::string(at, 'a') + piece + std::string(after, 'z');
        std::string label = "piece of " + std::to_string(piece.size()) + " bytes starting " +
                            std::to_string(static_cast<unsigned char>(piece[0])) + " at " + std::to_string(at) +
                            ", " + std::to_string(after) + " after";
        checkAgainstTwin<direction::reading>(s, label);
        checkAgainstTwin<direction::writing>(s, label);
      }
    }
  }
}

// Where a run ends, reading and writing.
TEST(PlainRunTest, EndsAtTheFirstByteThatNeedsAttention) {
  struct {
    std::string text;
    size_t reading, writing;
  } cases[] = {
      {"", 0, 0},
      {"abc", 3, 3},
      {std::string("abcdefg\0\x01hij", 12), 7, 7},
      {"abcdef\x1f\"", 6, 6},
      {"abcdefgh\\\"", 8, 8},
      {"abcdefgh\x7f\x7f", 10, 10},
      {"<>&/ {}[]:,0123456789", 21, 21},
      {"caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80!\"", 14, 14},
      {"\x80" "abcdefgh", 0, 0},
      {"abcdefghijklmno\xff", 15, 15},
      {"abcdefghijklmno\xc3\xa9\xc3", 17, 17},
      {"abcdefghijklmn\xf0\x9f\x98\x80xyz\n", 21, 21},
      {"line\xe2\x80\xa8sep", 10, 4},
      {"abcdefghijklmnopqrstu\xe2\x80\xa9", 24, 21},
      {"\xed\x9f\xbf\xed\xa0\x80", 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plainPrefix<direction::reading>(c.text), c.reading) << c.text;
    EXPECT_EQ(plainPrefix<direction::writing>(c.text), c.writing) << c.text;
  }
}

}  // namespace
}  // namespace zorvane
