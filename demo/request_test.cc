/*
 * Checks how parseRequest chooses the help topic and tells flags from words.
 */
#include "request.h"

#include <gtest/gtest.h>

namespace zorvane::demo {
namespace {

using words = std::vector<std::string>;

TEST(ParseRequestTest, HelpAndTopicAsTheRelayChoosesThem) {
  // With both "--help" and "help" the topic stays empty, as "help" is not taken for a command to
  // explain.
  struct {
    words argv;
    bool help;
    std::string topic;
  } cases[] = {
      {{}, true, ""},
      {{"--json"}, true, ""},
      {{"help"}, true, ""},
      {{"help", "wc"}, true, "wc"},
      {{"--help", "help"}, true, ""},
      {{"wc", "-h"}, true, "wc"},
      {{"echo", "--help", "x"}, true, "echo"},
      {{"echo", "x"}, false, ""},
      {{"echo", "--", "-h"}, false, ""},
  };
  for (const auto& c : cases) {
    request r = parseRequest(c.argv);
    EXPECT_EQ(r.help, c.help) << testing::PrintToString(c.argv);
    EXPECT_EQ(r.topic, c.topic) << testing::PrintToString(c.argv);
  }
}

TEST(ParseRequestTest, FlagsLeaveTheWords) {
  // The first "--json" is a flag; the one after "--" stays a word, and the "--" itself is dropped.
  request r = parseRequest({"info", "--json", "--", "--json", "x"});
  EXPECT_TRUE(r.json);
  EXPECT_EQ(r.words, (words{"info", "--json", "x"}));
}

}  // namespace
}  // namespace zorvane::demo
