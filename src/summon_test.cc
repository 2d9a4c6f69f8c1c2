/*
 * Drives the relay's summoning methods directly: how a stored plan or the built-in default becomes
 * the command that is launched, when the stored plan is passed over, and when a root relay refuses
 * a folder. Each case gets a fresh relayFixture whose hooks (exists, owner, the launcher's result)
 * are replaced by lambdas or values before the call. Those lambdas record what they were asked, so
 * the tests also pin the order of the questions and where they stop. Table rows carry a name that
 * is printed when an expectation fails.
 */
#include <cerrno>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "compat.h"
#include "relay.h"
#include "test_support.h"

namespace zorvane {
namespace {

// Lies inside a bundle, while the darwin row expects the plan to open the bundle itself and not
// this file.
const char* const macExe = "/Applications/Zorvane.app/Contents/MacOS/zorvane";
// What the fixture's own exe and goos lead to. A row that stores a plan and still wants this one
// checks that the stored plan was passed over.
const launchCmd linuxSummon{"/opt/Zorvane/Zorvane", {"--summon"}};

appState withLaunch(launchCmd plan) { return appState{true, std::move(plan), ""}; }

TEST(SummonLaunchTest, Plans) {
  // The default program /opt/Zorvane/Zorvane is left out on purpose: rows that fall back to it
  // still pass, because summonLaunch tests only the stored plan for existence.
  const std::set<std::string> onDisk{"/usr/bin/open", "/Applications/Zorvane.app", "/opt/app", "/opt/data"};
  struct {
    std::string name;
    std::string goos;
    std::optional<appState> state;
    // With testExistence false the exists hook stays as the fixture leaves it, and the row expects
    // even /nowhere to be accepted.
    bool allow, testExistence;
    // The flag takes the place of each --cli-launch and is appended only when there was none. So
    // -g, -a, the bundle, --args, -g for /usr/bin/open loses both -g and gains --summon at the
    // end, while --cli-launch, x, --cli-launch becomes --summon, x, --summon.
    launchCmd want;
  } cases[] = {
      {"macOS default", "darwin", {}, false, true,
       {"/usr/bin/open", {"-n", "-a", "/Applications/Zorvane.app", "--args", "--summon"}}},
      {"Linux default", "linux", {}, false, true, linuxSummon},
      {"other default", "windows", {}, false, true, {hostPath("/opt/Zorvane/Zorvane.exe"), {"--summon"}}},
      {"open entry loses every -g", "linux",
       withLaunch({"/usr/bin/open", {"-g", "-a", "/Applications/Zorvane.app", "--args", "-g"}}), true, true,
       {"/usr/bin/open", {"-a", "/Applications/Zorvane.app", "--args", "--summon"}}},
      {"every --cli-launch replaced", "linux", withLaunch({"/opt/app", {"--cli-launch", "x", "--cli-launch"}}), true,
       true, {"/opt/app", {"--summon", "x", "--summon"}}},
      {"-g kept for another program", "linux", withLaunch({"/opt/app", {"-g"}}), true, true,
       {"/opt/app", {"-g", "--summon"}}},
      {"missing program", "linux", withLaunch({"/opt/gone", {}}), true, true, linuxSummon},
      {"missing absolute argument", "linux", withLaunch({"/opt/app", {"/opt/data", "/missing/file"}}), true, true,
       linuxSummon},
      {"relative argument untested", "linux", withLaunch({"/opt/app", {"relative/file"}}), true, true,
       {"/opt/app", {"relative/file", "--summon"}}},
      {"no existence test", "linux", withLaunch({"/nowhere", {"/missing"}}), true, false,
       {"/nowhere", {"/missing", "--summon"}}},
      {"state not allowed", "linux", withLaunch({"/opt/app", {}}), false, true, linuxSummon},
      {"empty exe", "linux", withLaunch({"", {"--cli-launch"}}), true, true, linuxSummon},
      {"no launch entry", "linux", appState{true, std::nullopt, ""}, true, true, linuxSummon},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    fx.r.goos = c.goos;
    if (c.goos == "darwin") fx.r.exe = macExe;
    // The default plan is derived from exe, so a Windows path is needed here for the wanted
    // hostPath result; on a host with slash paths both stay as they are.
    if (c.goos == "windows") fx.r.exe = hostPath(fx.r.exe);
    if (c.testExistence) fx.r.exists = [&](const std::string& path) { return onDisk.count(path) > 0; };
    EXPECT_EQ(fx.r.summonLaunch(c.state, c.allow), c.want) << c.name;
  }
}

TEST(LaunchTargetsExistTest, AsksOnlyAboutProgramAndAbsoluteArguments) {
  relayFixture fx;
  std::vector<std::string> asked;
  fx.r.exists = [&](const std::string& path) {
    asked.push_back(path);
    return path != "/missing";
  };
  // The program is asked about even when relative. Of the arguments only /data is: --x=/y holds a
  // path but does not start with one.
  EXPECT_TRUE(fx.r.launchTargetsExist({"app", {"-a", "relative/file", "/data", "--x=/y"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"app", "/data"}));

  asked.clear();
  // The first missing target settles the answer, so the argument after it is never looked up.
  EXPECT_FALSE(fx.r.launchTargetsExist({"/opt/app", {"/missing", "/never/asked"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/opt/app", "/missing"}));

  asked.clear();
  EXPECT_FALSE(fx.r.launchTargetsExist({"/missing", {"/data"}}));
  EXPECT_EQ(asked, (std::vector<std::string>{"/missing"}));

  // Without the hook nothing can be tested, and every plan counts as present.
  fx.r.exists = nullptr;
  EXPECT_TRUE(fx.r.launchTargetsExist({"/missing", {"/missing"}}));
}

TEST(ForeignFolderTest, RootStartsNothingInAnotherUsersFolder) {
  if (std::string(kGoos) == "windows") SKIP_TEST("no user is root on Windows, whose relay never checks folders");
  const fileOwner alice{1000, "alice"}, root{0, "root"}, unnamed{65533, ""};
  const std::string why = "not allowed to reach the app: ";
  struct {
    std::string name;
    std::string goos;
    std::string cli;
    // The walk starts at the CLI folder and always looks at its parent too. For /d/cli owned by
    // root it goes on to /d and finds alice. Above that it stops at the first folder that exists:
    // with /home/alice/d owned by root, /home/alice is not asked about.
    std::map<std::string, fileOwner> owners;  // any other path is missing
    std::string want;                         // "" for no refusal
  } cases[] = {
      {"root's own folders", "linux", "/root/.config/Zorvane/cli",
       {{"/root/.config/Zorvane/cli", root}, {"/root/.config/Zorvane", root}}, ""},
      {"the CLI folder is the user's", "linux", "/home/alice/.config/Zorvane/cli",
       {{"/home/alice/.config/Zorvane/cli", alice}, {"/home/alice/.config/Zorvane", alice}},
       why + "/home/alice/.config/Zorvane/cli belongs to alice (uid 1000), not to root; run zorvane as that user, "
             "for example: runuser -u alice -- zorvane ..."},
      {"the data folder is the user's", "linux", "/d/cli", {{"/d/cli", root}, {"/d", alice}},
       why + "/d belongs to alice (uid 1000), not to root; run zorvane as that user, for example: runuser -u "
             "alice -- zorvane ..."},
      {"nothing made yet in the user's home", "darwin", "/Users/alice/Library/Application Support/Zorvane/cli",
       {{"/Users/alice/Library", alice}, {"/Users/alice", alice}, {"/Users", root}},
       why + "/Users/alice/Library belongs to alice (uid 1000), not to root; run zorvane as that user, for "
             "example: sudo -u alice zorvane ..."},
      {"nothing made yet in root's folder", "linux", "/tmp/x/cli", {{"/tmp", root}, {"/", root}}, ""},
      {"only the nearest existing folder counts", "linux", "/home/alice/d/cli",
       {{"/home/alice/d", root}, {"/home/alice", alice}}, ""},
      {"a user without a name", "linux", "data/cli", {{".", unnamed}},
       why + ". belongs to the user with uid 65533, not to root; run zorvane as that user"},
      {"nothing exists", "linux", "/a/cli", {}, ""},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    fx.r.goos = c.goos;
    fx.r.root = true;
    fx.r.owner = [&](const std::string& path) -> expected<fileOwner> {
      if (auto o = c.owners.find(path); o != c.owners.end()) return o->second;
      // A failed lookup does not end the walk, it moves on to the parent. That is how data/cli
      // reaches "." and how /a/cli ends at the root without a refusal.
      return error::fromErrno(ENOENT, "stat " + path);
    };
    error got = fx.r.foreignFolder(c.cli);
    EXPECT_EQ(got ? got.message() : "", c.want) << c.name;
    // The refusal must also be recognisable as a permission error, not just carry the right words;
    // an empty error must not be.
    EXPECT_EQ(isPermission(got), !c.want.empty()) << c.name;
  }
}

// The fixture's relay is not root, so foreignFolder returns before it asks for an owner, even
// though this hook would name alice each time.
TEST(ForeignFolderTest, OnlyRootIsChecked) {
  relayFixture fx;
  int asked = 0;
  fx.r.owner = [&](const std::string&) -> expected<fileOwner> {
    ++asked;
    return fileOwner{1000, "alice"};
  };
  EXPECT_FALSE(fx.r.foreignFolder("/home/alice/.config/Zorvane/cli"));
  EXPECT_EQ(asked, 0);
}

TEST(SummonTest, StartsAndPrintsNothing) {
  relayFixture fx;
  EXPECT_EQ(fx.r.summon(std::nullopt, false, false), 0);
  EXPECT_EQ(fx.launch->launched, (std::vector<launchCmd>{linuxSummon}));
  EXPECT_EQ(fx.out->text(), "");
  EXPECT_EQ(fx.err->text(), "");
}

// The stored plan has no arguments, so the summon flag is the only one launched.
TEST(SummonTest, UsesTheAllowedStatePlan) {
  relayFixture fx;
  EXPECT_EQ(fx.r.summon(withLaunch({"/opt/app", {}}), true, false), 0);
  EXPECT_EQ(fx.launch->launched, (std::vector<launchCmd>{{"/opt/app", {"--summon"}}}));
}

// The launcher's own error text must appear in neither form of the report: summon replaces it with
// the fixed one and returns 3.
TEST(SummonTest, FailedStartIsCouldNotStartWithoutReason) {
  struct {
    bool json;
    std::string want;
  } cases[] = {
      {false, "Error: Could not start Zorvane.\nHint: Start Zorvane, then retry.\n"},
      {true,
       "{\"error\":{\"code\":\"UNAVAILABLE\",\"message\":\"Could not start Zorvane.\",\"hint\":\"Start Zorvane, "
       "then retry.\"}}\n"},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    fx.launch->result = error::make("exec: no such file");
    EXPECT_EQ(fx.r.summon(std::nullopt, false, c.json), 3);
    EXPECT_EQ(fx.err->text(), c.want);
    EXPECT_EQ(fx.out->text(), "");
  }
}

}  // namespace
}  // namespace zorvane
