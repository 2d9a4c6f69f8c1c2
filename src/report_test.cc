#include "report.h"

#include <gtest/gtest.h>

#include "ascii_json.h"
#include "test_support.h"

namespace zorvane {
namespace {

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
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string out = asciiJSON(jsonObject().str("k", all));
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

TEST_F(FailTest, BusyInBothModes) {
  EXPECT_EQ(printed(false, fx.r.busy()),
            "Error: Zorvane is busy.\nHint: Too many command line calls are running; retry in a moment.\n");
}

TEST_F(FailTest, BusyJson) {
  EXPECT_EQ(printed(true, fx.r.busy()),
            "{\"error\":{\"code\":\"UNAVAILABLE\",\"message\":\"Zorvane is busy.\",\"hint\":\"Too many command line "
            "calls are running; retry in a moment.\"}}\n");
}

TEST_F(FailTest, AccessDeniedCarriesTheArrow) {
  std::string json = printed(true, fx.r.accessDenied());
  EXPECT_NE(json.find("\"hint\":\"Enable it in Zorvane \\u2192 Settings (Command line & AI agents).\""),
            std::string::npos);
  EXPECT_NE(json.find("\"code\":\"ACCESS_DENIED\""), std::string::npos);
  EXPECT_EQ(fx.r.accessDenied().exit, 7);
  EXPECT_NE(fx.r.accessDenied().hint.find("Zorvane \xe2\x86\x92 Settings"), std::string::npos);
}

TEST_F(FailTest, ReasonsAndHints) {
  EXPECT_EQ(printed(false, fx.r.stopped("connection closed before the exit frame")),
            "Error: Zorvane stopped responding. A write may or may not have been applied; check with `get`/`search` "
            "before retrying.\nHint: Start Zorvane if it is not running, then verify before retrying.\n"
            "reason: connection closed before the exit frame\n");
}

TEST_F(FailTest, StoppedJsonEndsWithDetails) {
  std::string json = printed(true, fx.r.stopped("connection closed before the exit frame"));
  EXPECT_TRUE(json.ends_with(
      "\"hint\":\"Start Zorvane if it is not running, then verify before retrying.\","
      "\"details\":{\"reason\":\"connection closed before the exit frame\"}}}\n"))
      << json;
}

TEST_F(FailTest, TimeoutStoppedHasNoReason) {
  EXPECT_EQ(printed(true, fx.r.stopped("")).find("details"), std::string::npos);
}

TEST_F(FailTest, EmptyHintAndRawReasonText) {
  relayError r = relayErr(9, "X", "say \"hi\"", "");
  r.reason = "two\nlines";
  EXPECT_EQ(printed(false, r), "Error: say \"hi\"\nreason: two\nlines\n");
}

TEST_F(FailTest, EmptyHintAndRawReasonJson) {
  relayError r = relayErr(9, "X", "say \"hi\"", "");
  r.reason = "two\nlines";
  EXPECT_EQ(printed(true, r), "{\"error\":{\"code\":\"X\",\"message\":\"say \\\"hi\\\"\",\"details\":{\"reason\":"
                              "\"two\\nlines\"}}}\n");
}

TEST_F(FailTest, CatalogueExitsAndCodes) {
  struct {
    relayError report;
    int64_t exit;
    const char* code;
  } cases[] = {
      {fx.r.dataFolderUnknown(), 3, "UNAVAILABLE"}, {fx.r.argumentTooLong(), 2, "USAGE"},
      {fx.r.summonWithNoLaunch(), 2, "USAGE"},      {fx.r.unreachable(error::make("x")), 3, "UNREACHABLE"},
      {fx.r.busy(), 3, "UNAVAILABLE"},              {fx.r.notRunning(), 3, "UNAVAILABLE"},
      {fx.r.couldNotStart(), 3, "UNAVAILABLE"},     {fx.r.accessDenied(), 7, "ACCESS_DENIED"},
      {fx.r.didNotStart(), 3, "UNAVAILABLE"},       {fx.r.stopped(""), 3, "UNAVAILABLE"},
      {fx.r.stdinReadFailed("x"), 3, "STDIN_READ_FAILED"}, {fx.r.notInOthersFolder(error::make("x")), 3, "UNREACHABLE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.report.exit, c.exit) << c.report.message;
    EXPECT_EQ(c.report.code, c.code) << c.report.message;
    EXPECT_FALSE(c.report.hint.empty()) << c.report.message;
  }
  EXPECT_EQ(fx.r.unreachable(error::make("not allowed to reach the app: x")).reason, "not allowed to reach the app: x");
  EXPECT_EQ(fx.r.dataFolderUnknown().message,
            "Cannot find the Zorvane data folder: the user profile environment (APPDATA or HOME) is not set.");
  EXPECT_EQ(fx.r.didNotStart().hint,
            "Start Zorvane and check that Command line & AI agents is on in its Settings. In a sandboxed agent, "
            "allow zorvane to run outside the sandbox.");
  EXPECT_EQ(fx.r.summonWithNoLaunch().hint, "Run zorvane summon without --no-launch.");
  relayError others = fx.r.notInOthersFolder(error::make("not allowed to reach the app: /home/u belongs to u"));
  EXPECT_EQ(others.message, "Root may not start Zorvane in another user's data folder.");
  EXPECT_EQ(others.hint, "Run zorvane as the user who owns the folder, then retry.");
  EXPECT_EQ(others.reason, "not allowed to reach the app: /home/u belongs to u");
}

TEST_F(FailTest, NamesComeFromTheConfig) {
  fx.r.cfg.appName = "Other";
  fx.r.cfg.binName = "oth";
  EXPECT_EQ(fx.r.notRunning().message, "Other is not running.");
  EXPECT_EQ(fx.r.unreachable(error::make("x")).hint,
            "If you run inside a sandboxed agent (for example Codex), allow oth to run outside the sandbox, then retry.");
}

}  // namespace
}  // namespace zorvane
