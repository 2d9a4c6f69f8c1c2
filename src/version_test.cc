#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

const std::string kCli = "/d/cli";
// The relay's own part of the version line, in text and in JSON.
const std::string kText = "zorvane " ZORVANE_VERSION;
const std::string kJSON = "{\"relay\":\"" ZORVANE_VERSION "\"";

struct VersionTest : ::testing::Test {
  relayFixture fx;
  std::string version(const char* state, bool json, const std::string& cli = kCli) {
    if (state) fx.fs->files["/d/cli/state.json"] = state;
    EXPECT_EQ(fx.r.printVersion(cli, json), 0);
    EXPECT_EQ(fx.err->text(), "");
    return fx.out->text();
  }
};

TEST_F(VersionTest, WithTheApplicationsVersion) {
  EXPECT_EQ(version(R"({"enabled":false,"version":"2.3.1"})", false), kText + " (Zorvane 2.3.1)\n");
}

TEST_F(VersionTest, WithTheApplicationsVersionJson) {
  EXPECT_EQ(version(R"({"version":"2.3.1"})", true), kJSON + ",\"app\":\"2.3.1\"}\n");
}

TEST_F(VersionTest, WithoutAFolder) {
  EXPECT_EQ(version(R"({"version":"2.3.1"})", false, ""), kText + "\n");
  EXPECT_TRUE(fx.fs->reads.empty());
}

TEST_F(VersionTest, WithoutAFolderJson) { EXPECT_EQ(version(nullptr, true, ""), kJSON + "}\n"); }

TEST_F(VersionTest, UnusableStatesGiveNoApplicationVersion) {
  for (const char* state : {"", R"({"version":3})", R"({"enabled":"yes","version":"1"})", R"({"version":""})"}) {
    relayFixture local;
    local.fs->files["/d/cli/state.json"] = state;
    local.r.printVersion(kCli, false);
    EXPECT_EQ(local.out->text(), kText + "\n") << state;
  }
  fx.fs->failures["/d/cli/state.json"] = error::fromErrno(EACCES, "open");
  EXPECT_EQ(version(nullptr, true), kJSON + "}\n");
}

TEST_F(VersionTest, NonAsciiVersion) {
  EXPECT_EQ(version(R"({"version":"2.0-\u00e9"})", true), kJSON + ",\"app\":\"2.0-\\u00e9\"}\n");
  relayFixture text;
  text.fs->files["/d/cli/state.json"] = R"({"version":"2.0-\u00e9"})";
  text.r.printVersion(kCli, false);
  EXPECT_EQ(text.out->text(), kText + " (Zorvane 2.0-\xc3\xa9)\n");
}

}  // namespace
}  // namespace zorvane
