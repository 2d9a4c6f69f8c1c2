#include "json_plain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process_facts.h"
#include "test_support.h"

namespace zorvane {
namespace {

// What a run may meet: every single byte, and characters well-formed,
// ill-formed, cut short, the two separators, and escapes that a scan takes.
std::vector<std::string> pieces() {
  std::vector<std::string> all;
  for (int b = 0; b < 256; ++b) all.emplace_back(1, static_cast<char>(b));
  for (const char* s : {"\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xe2\x80\xa8",
                        "\xe2\x80\xa9", "\xe2\x80\xaa", "\xc3", "\xe6\x97", "\xf0\x9f\x98", "\xc3\xa9\xe6\x97\xa5",
                        "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xc3\xa9\xa9", "\xc3\"",
                        "\\\\\\", "\xc3\xa9\\\xe6\x97\xa5\\\""})
    all.emplace_back(s);
  return all;
}

const char* nameOf(direction d) { return d == direction::reading ? "reading" : "writing"; }

// Each kernel against the byte-by-byte twin, the first of
// availablePlainScans(): its runs reading and writing, its copies to another
// buffer, its reading in place, and its check of spans against the twin's
// check of characters.
void checkAgainstTwin(const std::vector<plainScans>& scans, const std::string& s, const std::string& label) {
  const plainScans& twin = scans[0];
  bool whole = twin.wellFormed(s);
  for (size_t i = 1; i < scans.size(); ++i) ASSERT_EQ(scans[i].wellFormed(s), whole) << label << ", " << scans[i].name;
  for (direction d : {direction::reading, direction::writing}) {
    size_t run = twin.skip(d, s), wrote = 0;
    std::string want(s.size(), '-');
    size_t read = twin.copy(d, want.data(), s.data(), s.size(), wrote);
    want.resize(wrote);
    for (size_t i = 1; i < scans.size(); ++i) {
      std::string where = label + ", " + scans[i].name + ", " + nameOf(d);
      ASSERT_EQ(scans[i].skip(d, s), run) << where;
      std::string other(s.size() + kPlainSlack, '-');
      size_t got = 0;
      ASSERT_EQ(scans[i].copy(d, other.data(), s.data(), s.size(), got), read) << where;
      ASSERT_EQ(other.substr(0, got), want) << where;
      if (d == direction::writing) continue;
      // Read in place, moved down by any distance: the copy lands in front,
      // and nothing from where the reading stopped on is touched. From a
      // span on, runs are copied a span at a time. What lies before the
      // text ends in a character cut short, which the kernel must not take
      // as the start of the text.
      for (size_t gap : {size_t{0}, size_t{1}, size_t{17}, size_t{33}, plain_detail::kSpan,
                         plain_detail::kSpan + 29}) {
        std::string buf = std::string(gap, '-') + s;
        if (gap >= 3) buf.replace(gap - 3, 3, "\xf0\x9f\x98");
        ASSERT_EQ(scans[i].move(buf.data(), buf.data() + gap, s.size(), got), read) << where << " moved by " << gap;
        ASSERT_EQ(buf.substr(0, got), want) << where << " moved by " << gap;
        ASSERT_EQ(buf.substr(gap + read), s.substr(read)) << where << " moved by " << gap;
      }
    }
  }
}

// With each piece at every place within a first block of 32 bytes and
// around the ends of later ones, plain bytes after it or the end, and
// (140 after it) in texts long enough to be read a span at a time.
TEST(PlainRunTest, BlocksAgreeWithTheScalarTwin) {
  std::vector<plainScans> scans = availablePlainScans();
  for (const std::string& piece : pieces()) {
    for (size_t at = 0; at < 68; at = at == 35 ? 44 : at == 51 ? 60 : at + 1) {
      for (size_t after : {0, 1, 16, 33, 140}) {
        std::string s = std::string(at, 'a') + piece + std::string(after, 'z');
        std::string label = "piece of " + std::to_string(piece.size()) + " bytes starting " +
                            std::to_string(static_cast<unsigned char>(piece[0])) + " at " + std::to_string(at) +
                            ", " + std::to_string(after) + " after";
        checkAgainstTwin(scans, s, label);
      }
    }
  }
}

// Rows of backslashes of every length before each kind of byte, characters
// well-formed and not among them, around the ends of the spans of a text
// read a span at a time, in texts long enough for several spans.
TEST(PlainRunTest, EscapesAndCharactersAcrossSpansAgreeWithTheScalarTwin) {
  std::vector<plainScans> scans = availablePlainScans();
  for (size_t row = 0; row <= 5; ++row) {
    for (std::string after : {"q", "\"", "\n", "\xc3\xa9", "", "\xf0\x9f\x98\x80", "\xc3", "\x80", "\xe0\x80\x80",
                              "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", "\xe6\x97\xa5\xff"}) {
      for (size_t at = 0; at < 140; at = at == 0 ? 56 : at == 70 ? 120 : at + 1) {
        std::string s = std::string(at, 'a') + std::string(row, '\\') + after + "z\\n" + std::string(150, 'z') + "\"";
        checkAgainstTwin(scans, s, std::to_string(row) + " backslashes at " + std::to_string(at) + " before " + after);
      }
    }
  }
}

// Which bytes a backslash escapes, told 64 at a time, against the byte by
// byte rule: a backslash that is not escaped escapes the byte after it.
// Every pattern of 16 at three places, with and without a carry in.
TEST(PlainRunTest, EscapedBytesAreToldFromTheMask) {
  for (unsigned shift : {0u, 24u, 48u}) {
    for (uint64_t carryIn : {0u, 1u}) {
      for (uint64_t pattern = 0; pattern < 1 << 16; ++pattern) {
        uint64_t backslashes = pattern << shift, want = 0, escapedNext = carryIn;
        for (unsigned i = 0; i < 64; ++i) {
          bool escaped = escapedNext;
          if (escaped) want |= uint64_t{1} << i;
          escapedNext = !escaped && (backslashes >> i & 1);
        }
        uint64_t carry = carryIn;
        ASSERT_EQ(plain_detail::escapedBy(backslashes, carry), want) << std::hex << backslashes << " carry " << carryIn;
        ASSERT_EQ(carry, escapedNext) << std::hex << backslashes << " carry " << carryIn;
      }
    }
  }
}

// Where a run ends, reading and writing, for every scan.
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
      {std::string(40, 'x') + "\xe6\x97\xa5" + std::string(30, 'y') + "\t", 73, 73},
  };
  for (const plainScans& scan : availablePlainScans()) {
    for (const auto& c : cases) {
      EXPECT_EQ(scan.skip(direction::reading, c.text), c.reading) << scan.name << ": " << c.text;
      EXPECT_EQ(scan.skip(direction::writing, c.text), c.writing) << scan.name << ": " << c.text;
    }
  }
}

// The kernel that the decoder and the writer use is the one that
// ZORVANE_SCAN chose, else the processor's best; and ZORVANE_EXPECT_SCAN,
// when set, names the one that this processor must get (a check run under
// an emulated processor). A name that is not a kernel, or a kernel that the
// processor does not run, is refused.
TEST(PlainRunTest, DispatchChoosesTheProcessorsBestOrTheNamedScan) {
  std::vector<blockScan> here = processorScans();
  ASSERT_EQ(here.front(), blockScan::scalar);
  std::string chosen = nameOf(chosenScan());
  std::printf("scan: %s of", chosen.c_str());
  for (blockScan s : here) std::printf(" %s", nameOf(s));
  std::printf("\n");
  std::string named = environment("ZORVANE_SCAN");
  EXPECT_EQ(chosen, named.empty() ? std::string(nameOf(here.back())) : named);
  if (const char* expected = std::getenv("ZORVANE_EXPECT_SCAN")) {
    EXPECT_EQ(chosen, expected);
  }

  EXPECT_TRUE(chooseScan("sse"));
  EXPECT_TRUE(chooseScan("AVX2"));
  EXPECT_FALSE(chooseScan(""));
  for (blockScan s : {blockScan::ssse3, blockScan::neon, blockScan::avx2, blockScan::avx512}) {
    bool runs = std::find(here.begin(), here.end(), s) != here.end();
    EXPECT_EQ(!chooseScan(nameOf(s)), runs) << nameOf(s);
  }
  EXPECT_FALSE(chooseScan(chosen));
  EXPECT_EQ(nameOf(chosenScan()), chosen);
}

// The kernel of a test run is the one that ZORVANE_SCAN names, as the relay
// takes it, so that one build runs its suite once for each kernel; chosen
// before the first test, and a name refused fails the run.
class scanEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (error err = chooseScan(environment("ZORVANE_SCAN"))) FAIL() << err.message();
  }
};
::testing::Environment* const kScanEnvironment = ::testing::AddGlobalTestEnvironment(new scanEnvironment);

}  // namespace
}  // namespace zorvane
