// The Windows relay end to end: zorvane.exe run as a process, its standard
// streams on pipes or NUL, against the Windows demo application.
#include <algorithm>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "json_writer.h"
#include "relay_process-windows.h"

namespace zorvane::e2e {
namespace {

struct WindowsRelayTest : testing::Test {
  sandbox box;
};

// The application is started as the relay finds it where it ships (the
// demo, two folders above the relay, by the default plan) by the first
// case; the others run against it, and the last stops it.
TEST_F(WindowsRelayTest, TheDemoRoadAndCommandsAgainstTheApplicationItStarted) {
  struct {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;
    outputTo out;
    std::string wantOut, wantErr;
    uint32_t status;
  } cases[] = {
      {"the first command starts the application", {"echo", "Hello", "from", "Zorvane"}, {}, outputTo::pipe,
       "Hello from Zorvane\n", "", 0},
      {"arguments reach it whole, in UTF-8", {"echo", "\xC3\xBCn\xC3\xAF", "a b", "q\"x"}, {}, outputTo::pipe,
       "\xC3\xBCn\xC3\xAF a b q\"x\n", "", 0},
      {"standard input reaches it as it is", {"upper"}, "some text\r\n\xC3\xA9", outputTo::pipe,
       "SOME TEXT\r\n\xC3\xA9", "", 0},
      {"its status", {"fail", "4", "no such entry"}, {}, outputTo::pipe, "", "no such entry\n", 4},
      {"its status above 255", {"fail", "300", "no such entry"}, {}, outputTo::pipe, "", "no such entry\n", 300},
      {"its status -1, all 32 bits", {"fail", "-1", "no such entry"}, {}, outputTo::pipe, "", "no such entry\n",
       0xFFFFFFFF},
      {"a failing status whose 32 bits are 0 fails", {"fail", "4294967296", "no such entry"}, {}, outputTo::pipe, "",
       "no such entry\n", 1},
      {"its status 0", {"fail", "0", "no such entry"}, {}, outputTo::pipe, "", "no such entry\n", 0},
      {"the version line with its version", {"--version"}, {}, outputTo::pipe,
       "{\"relay\":\"" ZORVANE_VERSION "\",\"app\":\"" ZORVANE_VERSION "-demo\"}\n", "", 0},
      {"a reader that has gone ends the relay quietly, failing", {"stream", "1000000"}, {}, outputTo::brokenPipe, "",
       "", 141},
      {"stop", {"stop"}, {}, outputTo::pipe, "The demo application stops.\n", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invocation call = box.call(c.args, c.out);
    call.input = c.input;
    outcome r = runRelay(call);
    EXPECT_EQ(r.out, c.wantOut);
    EXPECT_EQ(r.err, c.wantErr);
    EXPECT_EQ(r.status, c.status);
    if (&c == &cases[0]) {
      std::string state = readFile(box.cli + "\\state.json");
      EXPECT_NE(state.find("\"enabled\":true"), std::string::npos) << state;
    }
  }
  EXPECT_TRUE(waitUntilGone(box.cli + "\\endpoint.json"));
}

TEST_F(WindowsRelayTest, ReportsAreJSONUnlessOutputIsAConsoleOrNul) {
  outcome json = runRelay(box.call({"--no-launch", "search", "x"}));
  EXPECT_EQ(json.err, kNotRunning.json);
  EXPECT_EQ(json.status, 3u);
  outcome text = runRelay(box.call({"--no-launch", "search", "x"}, outputTo::null));
  EXPECT_EQ(text.err, kNotRunning.text);
  EXPECT_EQ(text.status, 3u);
}

TEST_F(WindowsRelayTest, VersionAndHelpWithoutTheApplication) {
  outcome version = runRelay(box.call({"--version"}, outputTo::null));
  EXPECT_EQ(version.status, 0u);
  writeFile(box.cli + "\\help.txt", "general help\n");
  outcome help = runRelay(box.call({"help"}));
  EXPECT_EQ(help.out, "{\"help\":\"general help\"}\n");
  EXPECT_EQ(help.status, 0u);
}

// An endpoint whose pipe name climbs out of the pipe folder, as another user
// who can write endpoint.json would make it: the relay says the application
// is not running and never opens the file, which anyone may still open with
// no sharing.
TEST_F(WindowsRelayTest, AnEndpointOutsideThePipeFolderIsNotOpened) {
  std::string file = box.data.path() + "\\victim", slashed = file;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  writeFile(file, "mine\n");
  for (const std::string& pipe : {"\\\\.\\pipe\\..\\" + file, "//./PIPE/../" + slashed, "\\\\.\\pipe\\x\\..\\..\\" + file,
                                  std::string("\\\\.\\pipe\\..\\NUL")}) {
    writeFile(box.cli + "\\endpoint.json", jsonObject().str("pipe", pipe).str("token", "t").text());
    outcome r = runRelay(box.call({"--no-launch", "echo", "x"}));
    EXPECT_EQ(r.err, kNotRunning.json) << pipe;
    EXPECT_EQ(r.status, 3u) << pipe;
    ownedHandle alone(::CreateFileW(toUTF16(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    EXPECT_TRUE(alone) << pipe;
  }
  EXPECT_EQ(readFile(file), "mine\n");
}

}  // namespace
}  // namespace zorvane::e2e
