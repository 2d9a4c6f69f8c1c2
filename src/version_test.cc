/*
 * Checks the version line that printVersion writes, in text and in JSON, against an in-memory file
 * system. Loops build a new relayFixture for each run, so output and recorded reads start empty;
 * the shared fixture serves the read failure. Whatever state.json holds, the relay's own version
 * must still appear.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

const std::string kVersionCli = "/d/cli";
// The relay's own part of the version line, in text and in JSON.
const std::string kText = "zorvane " ZORVANE_VERSION;
// Left without its closing brace, so a case can add either the app field or just the brace.
const std::string kJSON = "{\"relay\":\"" ZORVANE_VERSION "\"";

struct VersionTest : ::testing::Test {
  relayFixture fx;
  std::string version(const char* state, bool json, const std::string& cli = kVersionCli) {
    if (state) fx.fs->files["/d/cli/state.json"] = state;
    EXPECT_EQ(fx.r.printVersion(cli, json), 0);
    EXPECT_EQ(fx.err->text(), "");
    return fx.out->text();
  }
};

TEST_F(VersionTest, LineInBothModes) {
  struct {
    const char* name;
    const char* state;  // null: no state.json
    std::string cli, text, json;
  } cases[] = {
      {"the application's version", R"({"enabled":false,"version":"2.3.1"})", kVersionCli, kText + " (Zorvane 2.3.1)\n",
       kJSON + ",\"app\":\"2.3.1\"}\n"},
      {"a non-ASCII version", R"({"version":"2.0-\u00e9"})", kVersionCli, kText + " (Zorvane 2.0-\xc3\xa9)\n",
       kJSON + ",\"app\":\"2.0-\\u00e9\"}\n"},
      {"no state.json", nullptr, kVersionCli, kText + "\n", kJSON + "}\n"},
      {"no CLI folder", R"({"version":"2.3.1"})", "", kText + "\n", kJSON + "}\n"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      relayFixture local;
      if (c.state) local.fs->files["/d/cli/state.json"] = c.state;
      EXPECT_EQ(local.r.printVersion(c.cli, json), 0);
      EXPECT_EQ(local.out->text(), json ? c.json : c.text) << c.name;
      EXPECT_EQ(local.err->text(), "");
      // state.json exists in this case too, so the missing version must come from not reading at
      // all.
      if (c.cli.empty()) {
        EXPECT_TRUE(local.fs->reads.empty()) << c.name;
      }
    }
  }
}

TEST_F(VersionTest, UnusableStatesGiveNoApplicationVersion) {
  // In the third state the wrong type of enabled discards the well-formed version beside it.
  for (const char* state : {"", R"({"version":3})", R"({"enabled":"yes","version":"1"})", R"({"version":""})"}) {
    relayFixture local;
    local.fs->files["/d/cli/state.json"] = state;
    local.r.printVersion(kVersionCli, false);
    EXPECT_EQ(local.out->text(), kText + "\n") << state;
  }
  // The helper also requires status 0 and an empty error stream here.
  fx.fs->failures["/d/cli/state.json"] = error::fromErrno(EACCES, "open");
  EXPECT_EQ(version(nullptr, true), kJSON + "}\n");
}

}  // namespace
}  // namespace zorvane
