/*
 * Checks which help the relay prints from the files in its CLI folder, and on which stream. A
 * topic is looked up in help.json first; if that yields nothing, a warning goes to standard error
 * and the general text of help.txt follows on standard output, or a built-in text when that file
 * gives none. The files live in the fixture's in-memory map, so a test sets up a case by adding
 * entries before the call.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

const std::string kOfflineCli = "/d/cli";
const std::string kFallback =
    "Zorvane CLI. Enable it in Zorvane \xe2\x86\x92 Settings (Command line & AI agents), then run `zorvane --help`.\n";
const std::string kWarning =
    "Help for 'search' is not available while Zorvane is unreachable; showing general help. Start Zorvane (or run "
    "outside the sandbox) and retry.";

// Showing general help in place of a topic still counts as success, hence the expected 0.
struct OfflineHelpTest : ::testing::Test {
  relayFixture fx;
  void help(bool json, const std::string& topic) { EXPECT_EQ(fx.r.printOfflineHelp(kOfflineCli, json, topic), 0); }
};

TEST_F(OfflineHelpTest, CachedCommandHelp) {
  // The null beside the topic must not make the whole file unusable.
  fx.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.","get":null})";
  help(false, "search");
  EXPECT_EQ(fx.out->text(), "Find entries.\n");
  EXPECT_EQ(fx.err->text(), "");
  relayFixture json;
  json.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.\n"})";
  EXPECT_EQ(json.r.printOfflineHelp(kOfflineCli, true, "search"), 0);
  // Printing adds a line feed to the cached text and JSON mode takes one off, so the text's own
  // stays inside the string.
  EXPECT_EQ(json.out->text(), "{\"help\":\"Find entries.\\n\"}\n");
  relayFixture text;
  text.fs->files["/d/cli/help.json"] = R"({"search":"Find entries.\n"})";
  text.r.printOfflineHelp(kOfflineCli, false, "search");
  EXPECT_EQ(text.out->text(), "Find entries.\n\n");
}

TEST_F(OfflineHelpTest, MissingTopicWarnsThenShowsGeneralHelp) {
  // Keys match by exact case, and a null member counts as absent, so neither entry answers for the
  // topic.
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
  // The number stops the decoding with an error, which discards the text already found for the
  // topic.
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
  EXPECT_EQ(json.r.printOfflineHelp(kOfflineCli, true, ""), 0);
  // JSON output is plain ASCII, so the arrow appears as an escape.
  EXPECT_EQ(json.out->text(), "{\"help\":\"Zorvane CLI. Enable it in Zorvane \\u2192 Settings (Command line & AI "
                              "agents), then run `zorvane --help`.\"}\n");
}

TEST_F(OfflineHelpTest, GeneralHelpNeverWarnsNorReadsHelpJson) {
  fx.fs->files["/d/cli/help.txt"] = "no final line feed";
  help(false, "");
  EXPECT_EQ(fx.out->text(), "no final line feed");
  EXPECT_EQ(fx.err->text(), "");
  // An empty topic returns before the file system is touched.
  EXPECT_EQ(std::count(fx.fs->reads.begin(), fx.fs->reads.end(), "/d/cli/help.json"), 0);
}

}  // namespace
}  // namespace zorvane
