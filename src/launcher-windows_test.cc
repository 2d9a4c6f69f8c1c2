// The detached launcher, starting real programs.
#include "launcher.h"

#include <windows.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "path.h"
#include "process_facts.h"
#include "test_support.h"

namespace zorvane {
namespace {

TEST(WindowsLauncherTest, StartsTheProgramDetachedWithItsArgumentsWhole) {
  tempFolder folder;
  std::string record = folder.path() + "\\started";
  // The first two arguments instruct the started program; the rest must survive being joined into
  // one command line and split again: spaces, a quote, trailing backslashes, an empty string and
  // characters beyond ASCII.
  std::vector<std::string> args = {"record", record, "\xC3\xBCn\xC3\xAF", "a b", "q\"x", "back\\", "back\\ slash\\",
                                   "", "tab\there", "\xF0\x9F\x98\x80"};
  // Set before the launch, because the process inherits the environment as it stands at that
  // moment.
  scopedEnv value("ZORVANE_PROBE", "v\xC3\xA4lue");
  ASSERT_FALSE(osLauncher().Launch({PROBE, args}));
  ASSERT_TRUE(waitForFile(record));
  std::string want;
  for (size_t i = 2; i < args.size(); ++i) want += "arg=" + args[i] + "\n";
  // Its own folder, the environment as the relay has it, NUL for every
  // standard stream, and no console.
  want += "cwd=" + dirOf(PROBE) + "\nenv=v\xC3\xA4lue\nstdin=char\nstdout=char\nstderr=char\nconsole=no\n";
  EXPECT_EQ(readFile(record), want);
}

TEST(WindowsLauncherTest, AProgramThatCannotStartIsAnError) {
  tempFolder folder;
  std::string notAProgram = folder.path() + "\\Zorvane.exe";
  // Leaves an empty file behind: the search for a program accepts it, since it exists, so the
  // failure comes from CreateProcessW itself.
  ownedHandle(::CreateFileW(toUTF16(notAProgram).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  scopedEnv path("PATH", folder.path().c_str());
  // A full path goes straight to CreateProcessW, while the bare name fails earlier, in the PATH
  // search. Both must give a message with the same prefix.
  for (std::string program : {folder.path() + "\\Gone.exe", std::string("gone"), notAProgram}) {
    error err = osLauncher().Launch({program, {"--cli-launch"}});
    ASSERT_TRUE(err) << program;
    EXPECT_TRUE(err.message().starts_with("start " + program + ": ")) << err.message();
  }

  // The same failure through a whole run: the launcher's error must end as the relay's own exit
  // status and text.
  relayFixture fx;
  fx.r.launch = std::make_shared<osLauncher>();
  fx.env["MUROX_CLI_USERDATA"] = "/d";
  fx.fs->files["/d/cli/state.json"] = R"({"enabled": true, "launch": {"exe": "C:\\nowhere\\Zorvane.exe"}})";
  fx.r.args = {"search", "x"};
  EXPECT_EQ(fx.r.run(), kCouldNotStart.exit);
  EXPECT_EQ(fx.err->text(), kCouldNotStart.text);
}

}  // namespace
}  // namespace zorvane
