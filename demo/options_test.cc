/*
 * Checks the defaults and settings of accepted command lines, and the lines that parseOptions must
 * refuse.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace zorvane::demo {
namespace {

TEST(ParseOptionsTest, SettingsAndDefaults) {
  expected<options> o = parseOptions({"--summon"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->idleExit, std::chrono::seconds(300));
  EXPECT_FALSE(o->commandLineOff);
  o = parseOptions({"--command-line-off", "--idle-exit=1.5", "--cli-launch"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->idleExit, std::chrono::milliseconds(1500));
  EXPECT_TRUE(o->commandLineOff);
  // The settings keep their order and spelling, without the mode word.
  EXPECT_EQ(o->settings, (std::vector<std::string>{"--command-line-off", "--idle-exit=1.5"}));
}

TEST(ParseOptionsTest, RefusesOthers) {
  // In order: no mode, two modes, an unknown word, a setting alone, then seconds that are
  // negative, empty or followed by a unit.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {}, {"--cli-launch", "--summon"}, {"--cli-launch", "x"}, {"--idle-exit=5"},
           {"--cli-launch", "--idle-exit=-1"}, {"--cli-launch", "--idle-exit="}, {"--cli-launch", "--idle-exit=1s"}})
    EXPECT_FALSE(parseOptions(args)) << testing::PrintToString(args);
}

}  // namespace
}  // namespace zorvane::demo
