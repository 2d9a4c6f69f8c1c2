/*
 * Feeds tables of command lines to parseRelayFlags and checks what comes out. The first test
 * compares all six fields of the result: the four switches, the tokens forwarded to the
 * application, and the tokens that select a road. The second asks the same result for isHelp and
 * helpTopic, which are worked out from `help` and `positional` alone.
 */
#include "relay_flags.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using strings = std::vector<std::string>;

TEST(RelayFlagsTest, Parse) {
  struct {
    strings args;
    // Rows fill these by position, in the order of the fields of relayFlags. Swapping two of them
    // would still compile and would compare the wrong flags.
    bool noLaunch, showVersion, json, help;
    // Before a "--", the JSON and help flags are in argv but not in positional, and --no-launch
    // and --version are in neither: {"search", "foo", "--json"} forwards three tokens and selects
    // by two.
    strings argv, positional;
  } cases[] = {
      {{}, false, false, false, false, {}, {}},
      {{"--json"}, false, false, true, false, {"--json"}, {}},
      {{"search", "--version", "foo"}, false, true, false, false, {"search", "foo"}, {"search", "foo"}},
      {{"--no-launch", "search", "x"}, true, false, false, false, {"search", "x"}, {"search", "x"}},
      {{"search", "-h"}, false, false, false, true, {"search", "-h"}, {"search"}},
      {{"search", "foo", "--json"}, false, false, true, false, {"search", "foo", "--json"}, {"search", "foo"}},
      {{"--help", "help"}, false, false, false, true, {"--help", "help"}, {"help"}},
      {{"--", "--json"}, false, false, false, false, {"--", "--json"}, {"--", "--json"}},
      {{"--help", "--"}, false, false, false, true, {"--help", "--"}, {"--"}},
      {{"--", "--", "x"}, false, false, false, false, {"--", "--", "x"}, {"--", "--", "x"}},
      {{"x", "--", "--no-launch", "--version", "-h"}, false, false, false, false,
       {"x", "--", "--no-launch", "--version", "-h"}, {"x", "--", "--no-launch", "--version", "-h"}},
      {{"--JSON", "--json=1", "-hj", "--no-launch=yes", "--vers", " --json", ""}, false, false, false, false,
       {"--JSON", "--json=1", "-hj", "--no-launch=yes", "--vers", " --json", ""},
       {"--JSON", "--json=1", "-hj", "--no-launch=yes", "--vers", " --json", ""}},
      {{"--json", "--json"}, false, false, true, false, {"--json", "--json"}, {}},
      {{"--version", "--no-launch", "--version", "-h", "--help"}, true, true, false, true, {"-h", "--help"}, {}},
      {{"\xff", "caf\xc3\xa9 "}, false, false, false, false, {"\xff", "caf\xc3\xa9 "}, {"\xff", "caf\xc3\xa9 "}},
  };
  for (const auto& c : cases) {
    std::string name = ::testing::PrintToString(c.args);
    relayFlags f = parseRelayFlags(c.args);
    EXPECT_EQ(f.noLaunch, c.noLaunch) << name;
    EXPECT_EQ(f.showVersion, c.showVersion) << name;
    EXPECT_EQ(f.json, c.json) << name;
    EXPECT_EQ(f.help, c.help) << name;
    EXPECT_EQ(f.argv, c.argv) << name;
    EXPECT_EQ(f.positional, c.positional) << name;
  }
}

TEST(RelayFlagsTest, HelpAndTopic) {
  struct {
    strings args;
    bool isHelp;
    // The first positional token decides. {"-h", "help", "x"} leaves {"help", "x"}, so the topic
    // is "x"; in {"--", "help", "x"} the first is "--", so it is a command and not a request for
    // help.
    std::string topic;
  } cases[] = {
      {{}, true, ""},
      {{"--json"}, true, ""},
      {{"search", "foo"}, false, ""},
      {{"search", "-h"}, true, "search"},
      {{"--help", "search", "foo"}, true, "search"},
      {{"help", "search"}, true, "search"},
      {{"help"}, true, ""},
      {{"--help", "help"}, true, ""},
      {{"help", "search", "foo"}, true, "search"},
      {{"-h", "help", "x"}, true, "x"},
      {{"Help", "x"}, false, ""},
      {{"--", "--json"}, false, ""},
      {{"--", "help", "x"}, false, ""},
      {{"--help", "--"}, true, "--"},
      {{"--", "--help"}, false, ""},
  };
  for (const auto& c : cases) {
    relayFlags f = parseRelayFlags(c.args);
    EXPECT_EQ(f.isHelp(), c.isHelp) << ::testing::PrintToString(c.args);
    EXPECT_EQ(f.helpTopic(), c.topic) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace zorvane
