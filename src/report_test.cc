/*
 * Checks the ASCII-only JSON encoding that reports use, then the reports themselves, by exit
 * status and by their exact text on standard error in both output modes. The fixture's relay makes
 * the reports, and a fresh fixture prints each one, so the captured text holds that report alone.
 * The expected texts are kept apart from the methods under test, so a changed wording has to be
 * changed in both places.
 */
#include "report.h"

#include <gtest/gtest.h>

#include "ascii_json.h"
#include "test_support.h"

namespace zorvane {
namespace {

// Code points above U+FFFF become a surrogate pair. For U+1F600, taking off 0x10000 leaves 0xF600;
// its upper ten bits, 0x3D, give d83d and its lower ten, 0x200, give de00. A byte that is not
// valid UTF-8, such as 0xFF, becomes U+FFFD.
TEST(AsciiJsonTest, EscapesEverythingFromDelUp) {
  struct {
    std::string in, out;
  } cases[] = {
      {"<>&", "<>&"},
      {"\xc3\xa9", "\\u00e9"},
      {"\x7f", "\\u007f"},
      {"\xe2\x86\x92", "\\u2192"},
      {"\xef\xbf\xbf", "\\uffff"},
      {"\xf0\x90\x80\x80", "\\ud800\\udc00"},
      {"\xf4\x8f\xbf\xbf", "\\udbff\\udfff"},
      {"\xf0\x9f\x98\x80", "\\ud83d\\ude00"},
      {"\xff", "\\ufffd"},
      {"a\nb\"", "a\\nb\\\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asciiJSON(jsonObject().str("k", c.in)), "{\"k\":\"" + c.out + "\"}") << c.in;
  }
  // In rising order no lead byte is followed by a continuation byte, so all of 0x80 to 0xFF is
  // invalid UTF-8 here.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string out = asciiJSON(jsonObject().str("k", all));
  // Without the cast, a platform with signed char would read a byte such as 0xC3 as negative and
  // let it pass.
  for (char c : out) EXPECT_LT(static_cast<unsigned char>(c), 0x7F);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

struct FailTest : ::testing::Test {
  relayFixture fx;
  std::string printed(bool json, const relayError& report) {
    EXPECT_EQ(fx.r.fail(json, report), report.exit);
    EXPECT_EQ(fx.out->text(), "");
    return fx.err->text();
  }
};

TEST_F(FailTest, EveryReportOfTheCatalogueInBothModes) {
  struct {
    relayError made;
    report want;
  } cases[] = {
      {fx.r.dataFolderUnknown(), kDataFolderUnknown},
      {fx.r.argumentTooLong(), kArgumentTooLong},
      {fx.r.summonWithNoLaunch(), kSummonWithNoLaunch},
      {fx.r.busy(), kBusy},
      {fx.r.notRunning(), kNotRunning},
      {fx.r.couldNotStart(), kCouldNotStart},
      {fx.r.didNotStart(), kDidNotStart},
      {fx.r.accessDenied(), kAccessDenied},
      {fx.r.unreachable(error::make("not allowed to reach the app: x")),
       unreachable("not allowed to reach the app: x")},
      {fx.r.notInOthersFolder(error::make("not allowed to reach the app: /home/u belongs to u")),
       notInOthersFolder("not allowed to reach the app: /home/u belongs to u")},
      {fx.r.outputLost("could not write standard output: No space left on device"),
       outputLost("could not write standard output: No space left on device")},
      {fx.r.stopped(""), stopped("")},
      {fx.r.stopped("connection closed before the exit frame"), stopped("connection closed before the exit frame")},
      {fx.r.outOfMemory(), stopped("out of memory")},
      {fx.r.stdinReadFailed("read /dev/stdin: Is a directory"), stdinReadFailed("read /dev/stdin: Is a directory")},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      relayFixture fresh;
      EXPECT_EQ(fresh.r.fail(json, c.made), c.want.exit) << c.made.message;
      EXPECT_EQ(fresh.err->text(), json ? c.want.json : c.want.text);
      EXPECT_EQ(fresh.out->text(), "");
    }
  }
}

// The empty hint must leave no "Hint: " line and no "hint" key. The line feed in the reason stays
// raw in text mode and is escaped in JSON.
TEST_F(FailTest, EmptyHintAndRawReason) {
  relayError r = relayErr(9, "X", "say \"hi\"", "");
  r.reason = "two\nlines";
  struct {
    bool json;
    std::string want;
  } cases[] = {
      {false, "Error: say \"hi\"\nreason: two\nlines\n"},
      {true, "{\"error\":{\"code\":\"X\",\"message\":\"say \\\"hi\\\"\",\"details\":{\"reason\":\"two\\nlines\"}}}\n"},
  };
  for (const auto& c : cases) {
    relayFixture fresh;
    EXPECT_EQ(fresh.r.fail(c.json, r), 9);
    EXPECT_EQ(fresh.err->text(), c.want);
  }
}

// The names are changed after the fixture is built and must still show, since the texts are put
// together at each call.
TEST_F(FailTest, NamesComeFromTheConfig) {
  fx.r.cfg.appName = "Other";
  fx.r.cfg.binName = "oth";
  EXPECT_EQ(fx.r.notRunning().message, "Other is not running.");
  EXPECT_EQ(fx.r.unreachable(error::make("x")).hint,
            "If you run inside a sandboxed agent (for example Codex), allow oth to run outside the sandbox, then retry.");
}

}  // namespace
}  // namespace zorvane
