#include "data_folder.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

TEST(UserDataDirTest, EnvironmentThenConfigDir) {
  struct {
    std::map<std::string, std::string> env;
    std::string want;  // empty: errUserDataDirUnknown
  } cases[] = {
      {{{"MUROX_CLI_USERDATA", "relative/dir"}}, "relative/dir"},
      {{{"MUROX_CLI_USERDATA", "/data/"}}, "/data/"},
      {{{"MUROX_CLI_USERDATA", ""}, {"HOME", ""}}, ""},
      {{{"HOME", "home/u"}}, ""},
      {{{"HOME", hostPath("/Users/u/")}}, hostPath("/Users/u/.config/Zorvane")},
      {{{"MUROX_CLI_USERDATA", ""}, {"HOME", hostPath("/h")}}, hostPath("/h/.config/Zorvane")},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    fx.env = c.env;
    expected<std::string> dir = userDataDir(fx.r.getenv, fx.r.configDir, "Zorvane");
    if (c.want.empty()) {
      ASSERT_FALSE(dir);
      EXPECT_TRUE(dir.err().is(errUserDataDirUnknown));
    } else {
      ASSERT_TRUE(dir) << dir.err().message();
      EXPECT_EQ(*dir, c.want);
    }
  }
}

TEST(UserConfigDirTest, HomeOrItsSystemsSetting) {
  struct {
    std::map<std::string, std::string> env;
    std::string want;  // empty: an error
  } cases[] = {
#if defined(__APPLE__)
      {{{"HOME", "/home/u"}}, "/home/u/Library/Application Support"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/home/u/Library/Application Support"},
#elif defined(_WIN32)
      {{{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}}, "C:\\Users\\u\\AppData\\Roaming"},
      {{{"USERPROFILE", "C:\\Users\\u"}, {"HOME", "C:\\Users\\u"}}, ""},
#else
      {{{"HOME", "/home/u"}}, "/home/u/.config"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      {{{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      // A relative setting is ignored.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/u/.config"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "./cfg"}}, "/home/u/.config"},
      {{{"XDG_CONFIG_HOME", "cfg"}}, ""},
#endif
      {{}, ""},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    fx.env = c.env;
    expected<std::string> dir = userConfigDir(fx.r.getenv);
    EXPECT_EQ(dir ? *dir : "", c.want);
  }
}

TEST(AbsoluteDataFolderSettingTest, OnlyARelativeSettingWithAKnownFolderChanges) {
  struct {
    const char* setting;  // null: unset
    std::string cwd, want;
  } cases[] = {
      {"data", "/home/u", "/home/u/data"},
      {"./a/../data/", "/home/u", "/home/u/data"},
      {"../data", "/home/u/w", "/home/u/data"},
      {"/abs/data", "/home/u", ""},
      {"", "/home/u", ""},
      {nullptr, "/home/u", ""},
      {"data", "", ""},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    if (c.setting) fx.env["MUROX_CLI_USERDATA"] = hostPath(c.setting);
    EXPECT_EQ(absoluteDataFolderSetting(fx.r.getenv, hostPath(c.cwd)), hostPath(c.want))
        << (c.setting ? c.setting : "unset");
  }
}

}  // namespace
}  // namespace zorvane
