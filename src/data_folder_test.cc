/*
 * Runs the folder rules against a table of cases and checks how a relative setting is made
 * absolute. dataFolderCases turns each case line into an environment and an expected result, and
 * rulesOf picks the rules by system name. Each case gets a fresh fixture, so that no variable set
 * for one case reaches the next.
 */
#include "data_folder.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "compat.h"
#include "test_support.h"

namespace zorvane {
namespace {

// One case of testdata/data_folder.txt.
struct dataFolderCase {
  std::string line, system;
  std::map<std::string, std::string> env;
  std::string want;  // "unknown": errUserDataDirUnknown
};

std::string trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string_view::npos ? "" : std::string(text.substr(first, last - first + 1));
}

std::vector<dataFolderCase> dataFolderCases() {
  std::vector<dataFolderCase> cases;
  std::istringstream table(readFile(DATA_FOLDER_CASES));
  const char* names[] = {"MUROX_CLI_USERDATA", "XDG_CONFIG_HOME", "HOME", "APPDATA"};
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    // The bound includes line.size(), so that a line ending in a bar yields a last empty field:
    // "a|" gives "a" and "", then start is 3 and the loop ends.
    for (size_t start = 0; start <= line.size();) {
      size_t end = std::min(line.find('|', start), line.size());
      fields.push_back(trimmed(std::string_view(line).substr(start, end - start)));
      start = end + 1;
    }
    EXPECT_EQ(fields.size(), 6u) << line;
    if (fields.size() != 6) continue;
    dataFolderCase c{line, fields[0], {}, fields[5]};
    // A dash leaves the variable out of the environment, while an empty field sets it to an empty
    // string.
    for (int i = 0; i < 4; ++i)
      if (fields[i + 1] != "-") c.env[names[i]] = fields[i + 1];
    cases.push_back(c);
  }
  return cases;
}

const dataFolderRules& rulesOf(const std::string& system) {
  if (system == "darwin") return kMacRules;
  if (system == "windows") return kWindowsRules;
  // An unknown name fails the test but still gets the Linux rules, since a reference must be
  // returned.
  EXPECT_EQ(system, "linux");
  return kLinuxRules;
}

// The cases that the other copies of the rules are tested against too, by
// the rules of every system on every host.
TEST(DataFolderTest, EverySystemsRulesFindTheTablesFolders) {
  std::vector<dataFolderCase> cases = dataFolderCases();
  // Without this check a table that yields no cases would pass with nothing tested.
  ASSERT_FALSE(cases.empty()) << "no case read from " DATA_FOLDER_CASES;
  for (const auto& c : cases) {
    relayFixture fx;
    fx.env = c.env;
    const dataFolderRules& rules = rulesOf(c.system);
    expected<std::string> dir =
        userDataDir(fx.r.getenv, [&] { return userConfigDir(fx.r.getenv, rules); }, "Zorvane", rules);
    // An error other than the sentinel shows its own message, so that a mismatch tells what
    // failed.
    EXPECT_EQ(dir ? *dir : dir.err().is(errUserDataDirUnknown) ? "unknown" : dir.err().message(), c.want) << c.line;
  }
}

// Compares addresses: kHostRules must refer to one of the tables itself, not to an equal copy.
TEST(DataFolderTest, TheHostsRulesAreItsSystems) { EXPECT_EQ(&kHostRules, &rulesOf(kGoos)); }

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
