#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

const std::string kCli = "/d/cli";
const std::string kFallback =
    "Zorvane CLI. Enable it in Zorvane \xe2\x86\x92 Settings (Command line & AI agents), then run `zorvane --help`.\n";
const std::string kWarning =
    "Help for 'search' is not available while Zorvane is unreachable; showing general help. Start Zorvane (or run "
    "outside the sandbox) and retry.";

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
  EXPECT_EQ(version(R"({"enabled":false,"version":"2.3.1"})", false), "zorvane 4.0.0 (Zorvane 2.3.1)\n");
}

TEST_F(VersionTest, WithTheApplicationsVersionJson) {
  EXPECT_EQ(version(R"({"version":"2.3.1"})", true), "{\"relay\":\"4.0.0\",\"app\":\"2.3.1\"}\n");
}

TEST_F(VersionTest, WithoutAFolder) {
  EXPECT_EQ(version(R"({"version":"2.3.1"})", false, ""), "zorvane 4.0.0\n");
  EXPECT_TRUE(fx.fs->reads.empty());
}

TEST_F(VersionTest, WithoutAFolderJson) { EXPECT_EQ(version(nullptr, true, ""), "{\"relay\":\"4.0.0\"}\n"); }

TEST_F(VersionTest, UnusableStatesGiveNoApplicationVersion) {
  for (const char* state : {"", R"({"version":3})", R"({"enabled":"yes","version":"1"})", R"({"version":""})"}) {
    relayFixture local;
    local.fs->files["/d/cli/state.json"] = state;
    local.r.printVersion(kCli, false);
    EXPECT_EQ(local.out->text(), "zorvane 4.0.0\n") << state;
  }
  fx.fs->failures["/d/cli/state.json"] = error::fromErrno(EACCES, "open");
  EXPECT_EQ(version(nullptr, true), "{\"relay\":\"4.0.0\"}\n");
}

TEST_F(VersionTest, NonAsciiVersion) {
  EXPECT_EQ(version(R"({"version":"2.0-\u00e9"})", true), "{\"relay\":\"4.0.0\",\"app\":\"2.0-\\u00e9\"}\n");
  relayFixture text;
  text.fs->files["/d/cli/state.json"] = R"({"version":"2.0-\u00e9"})";
  text.r.printVersion(kCli, false);
  EXPECT_EQ(text.out->text(), "zorvane 4.0.0 (Zorvane 2.0-\xc3\xa9)\n");
}

struct OfflineHelpTest : ::testing::Test {
  relayFixture fx;
  void help(bool json, const std::string& topic) { EXPECT_EQ(fx.r.printOfflineHelp(kCli, json, topic), 0); }
};

TEST_F(OfflineHelpTest, CachedCommandHelp) {
  fx.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.","get":null})";
  help(false, "search");
  EXPECT_EQ(fx.out->text(), "Find entries.\n");
  EXPECT_EQ(fx.err->text(), "");
  relayFixture json;
  json.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.\n"})";
  EXPECT_EQ(json.r.printOfflineHelp(kCli, true, "search"), 0);
  EXPECT_EQ(json.out->text(), "{\"help\":\"Find entries.\\n\"}\n");
  relayFixture text;
  text.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.\n"})";
  text.r.printOfflineHelp(kCli, false, "search");
  EXPECT_EQ(text.out->text(), "Find entries.\n\n");
}

TEST_F(OfflineHelpTest, MissingTopicWarnsThenShowsGeneralHelp) {
  fx.fs->files["/d/cli/help.json"] = R"({"Search":"x","search":null})";
  fx.fs->files["/d/cli/help.txt"] = "line1\nline2\nline3\n";
  help(false, "search");
  EXPECT_EQ(fx.err->text(), kWarning + "\n");
  EXPECT_EQ(fx.out->text(), "line1\nline2\nline3\n");
}

TEST_F(OfflineHelpTest, MissingTopicJsonIsTwoLines) {
  fx.fs->files["/d/cli/help.txt"] = "line1\nline2\nline3\n";
  help(true, "search");
  EXPECT_EQ(fx.err->text(), "{\"warning\":\"" + kWarning + "\"}\n");
  EXPECT_EQ(fx.out->text(), "{\"help\":\"line1\\nline2\\nline3\"}\n");
}

TEST_F(OfflineHelpTest, OneNonStringValueSpoilsEveryTopic) {
  fx.fs->files["/d/cli/help.json"] = R"({"search":"Find.","n":1})";
  help(false, "search");
  EXPECT_EQ(fx.err->text(), kWarning + "\n");
  EXPECT_EQ(fx.out->text(), kFallback);
}

TEST_F(OfflineHelpTest, FallbackWhenHelpTxtIsMissingOrEmpty) {
  fx.fs->files["/d/cli/help.txt"] = "";
  help(false, "");
  EXPECT_EQ(fx.out->text(), kFallback);
  relayFixture json;
  EXPECT_EQ(json.r.printOfflineHelp(kCli, true, ""), 0);
  EXPECT_EQ(json.out->text(), "{\"help\":\"Zorvane CLI. Enable it in Zorvane \\u2192 Settings (Command line & AI "
                              "agents), then run `zorvane --help`.\"}\n");
}

TEST_F(OfflineHelpTest, GeneralHelpNeverWarnsNorReadsHelpJson) {
  fx.fs->files["/d/cli/help.txt"] = "no final line feed";
  help(false, "");
  EXPECT_EQ(fx.out->text(), "no final line feed");
  EXPECT_EQ(fx.err->text(), "");
  EXPECT_EQ(std::count(fx.fs->reads.begin(), fx.fs->reads.end(), "/d/cli/help.json"), 0);
}

}  // namespace
}  // namespace zorvane
