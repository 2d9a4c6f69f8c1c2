/*
 * Checks which program and arguments are planned for each system name, and which folder a plan
 * starts in. Both functions under test work from their arguments alone, so nothing is launched,
 * and the home and temporary folders are supplied by lambdas.
 */
#include "launch_plan.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

// Spells out the tool and the flag instead of using the header's constants, so a change to either
// constant fails the test.
launchCmd openPlan(const std::string& bundle) {
  return {"/usr/bin/open", {"-n", "-g", "-a", bundle, "--args", "--cli-launch"}};
}

// With no ".app" folder above, the bundle is three levels up: /usr/local/bin gives "/". The suffix
// match respects case, so Zorvane.APP is passed over and its parent /Users/u results. "/x.app" is
// the executable itself, hence no candidate.
TEST(DefaultLaunchTest, BySystem) {
  struct {
    std::string goos, exe;
    launchCmd want;
  } cases[] = {
      {"darwin", "/Applications/Zorvane.app/Contents/MacOS/zorvane", openPlan("/Applications/Zorvane.app")},
      {"darwin", "/A.app/Contents/B.app/Contents/MacOS/x", openPlan("/A.app/Contents/B.app")},
      {"darwin", "/usr/local/bin/zorvane", openPlan("/")},
      {"darwin", "/Users/u/Zorvane.APP/Contents/MacOS/zorvane", openPlan("/Users/u")},
      {"darwin", "/x/.app/Contents/MacOS/zorvane", openPlan("/x/.app")},
      {"darwin", "", openPlan("../../..")},
      {"darwin", "/x.app", openPlan("/")},
      {"darwin", "Zorvane.app/Contents/MacOS/zorvane", openPlan("Zorvane.app")},
      {"linux", "/opt/Zorvane/resources/bin/zorvane", {"/opt/Zorvane/Zorvane", {"--cli-launch"}}},
      {"linux", "", {"../../Zorvane", {"--cli-launch"}}},
      // Other systems' plans follow this system's path rules.
      {"windows", hostPath("/opt/Zorvane/resources/bin/zorvane.exe"), {hostPath("/opt/Zorvane/Zorvane.exe"), {"--cli-launch"}}},
      {"", hostPath("/a/b/c/zorvane"), {hostPath("/a/Zorvane.exe"), {"--cli-launch"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultLaunch(c.goos, c.exe, "Zorvane"), c.want) << c.goos << " " << c.exe;
}

// A relative program or home is passed over, while the temporary folder is the last resort and is
// taken even when relative.
TEST(BuildLaunchTest, ProgramFolderThenHomeThenTemp) {
  struct {
    std::string program;
    std::string home;  // empty: the query fails
    std::string temp, want;
  } cases[] = {
      {"/opt/Zorvane/Zorvane", "/home/u", "/tmp", "/opt/Zorvane"},
      {"/opt/x/app", "", "/tmp", "/opt/x"},
      {"/app", "/home/u", "/tmp", "/"},
      {"/usr/bin/open", "/Users/u", "/tmp", "/Users/u"},
      {"/usr/bin/open", "", "/tmp", "/tmp"},
      {"bin/app", "/home/u", "/tmp", "/home/u"},
      {"", "/home/u", "/tmp", "/home/u"},
      {"app", "home/u", "/tmp", "/tmp"},
      {"app", "", "relative/tmp/", "relative/tmp/"},
  };
  for (const auto& c : cases) {
    // The paths as this system writes them; the macOS tool's is that system's.
    std::string program = c.program == openTool ? c.program : hostPath(c.program);
    // buildLaunch drops this error and moves on to the temporary folder.
    auto home = [&]() -> expected<std::string> {
      if (c.home.empty()) return error::make("HOME is not set");
      return hostPath(c.home);
    };
    auto temp = [&] { return hostPath(c.temp); };
    // The parentheses around processDesc keep the commas in its braces from splitting the macro's
    // arguments.
    EXPECT_EQ(buildLaunch({program, {"-a", "b"}}, home, temp), (processDesc{program, {"-a", "b"}, hostPath(c.want)}))
        << c.program << " " << c.home;
  }
}

}  // namespace
}  // namespace zorvane
