/*
 * Holds the help texts against the command table itself, so a command added there is checked too.
 */
#include "help.h"

#include <gtest/gtest.h>

#include <map>

#include "json_reader.h"

namespace zorvane::demo {
namespace {

TEST(HelpTest, GeneralHelpListsEveryCommand) {
  std::string text = generalHelp();
  EXPECT_EQ(text.back(), '\n');
  for (const command& cmd : commands()) {
    // The line feed and indent before the name, and the space after it, keep a longer name or a
    // mention in a summary from matching.
    size_t at = text.find("\n  " + std::string(cmd.name) + " ");
    ASSERT_NE(at, std::string::npos) << cmd.name;
    std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(cmd.usage), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with(cmd.summary)) << line;
  }
}

TEST(HelpTest, HelpJSONHoldsEachCommandsHelp) {
  std::map<std::string, std::string> members;
  ASSERT_FALSE(decodeObject(helpJSON(), [&](jsonReader& r, std::string_view key) {
    return r.string(members[std::string(key)]);
  }));
  // Two commands of the same name would share one member and make the count too small.
  ASSERT_EQ(members.size(), commands().size());
  for (const command& cmd : commands()) {
    EXPECT_EQ(members[std::string(cmd.name)], commandHelp(cmd));
    EXPECT_TRUE(commandHelp(cmd).starts_with("Usage: " + usageLine(cmd) + "\n\n"));
    EXPECT_NE(commandHelp(cmd).back(), '\n');
  }
}

}  // namespace
}  // namespace zorvane::demo
