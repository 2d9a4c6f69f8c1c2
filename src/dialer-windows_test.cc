// The named-pipe dialer, against real pipes.
#include "dialer.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "json_writer.h"
#include "state_files.h"
#include "test_support.h"

namespace zorvane {
namespace {

// A pipe name that no other test takes.
std::string freshPipeName() {
  static std::atomic<unsigned> made{0};
  return "\\\\.\\pipe\\zorvane-dialer-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(made++);
}

// A pipe of one instance, served by this process while the handle is held.
ownedHandle servePipe(const std::string& name) {
  return ownedHandle(
      ::CreateNamedPipeW(toUTF16(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
}

// Opens `path` for reading and writing, sharing nothing.
ownedHandle openAlone(const std::string& path, DWORD disposition = OPEN_EXISTING) {
  return ownedHandle(
      ::CreateFileW(toUTF16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr));
}

// The relay of the tests with the real dialer, its endpoint the pipe `name`.
void reachPipe(relayFixture& fx, const std::string& name) {
  fx.r.dial = std::make_shared<osDialer>();
  fx.env["MUROX_CLI_USERDATA"] = "/d";
  fx.fs->files["/d/cli/endpoint.json"] = jsonObject().str("pipe", name).str("token", "t").text();
}

TEST(WindowsDialerTest, APipeWhoseEveryInstanceIsTakenIsBusyAfterTheRetry) {
  std::string name = freshPipeName();
  ownedHandle pipe = servePipe(name), taken = openAlone(name);
  ASSERT_TRUE(taken);
  expected<std::shared_ptr<connection>> once = osDialer().Dial(name);
  ASSERT_FALSE(once);
  EXPECT_TRUE(once.err().is(errPipeBusy)) << once.err().message();
  EXPECT_FALSE(isPermission(once.err()));

  relayFixture fx;
  reachPipe(fx, name);
  fx.r.args = {"search", "x"};
  EXPECT_EQ(fx.r.run(), kBusy.exit);
  EXPECT_EQ(fx.err->text(), kBusy.text);
  EXPECT_EQ(fx.clock->sleeps.size(), 13u);  // every pause of the five seconds' retry
}

TEST(WindowsDialerTest, AMissingPipeIsAnApplicationNotRunning) {
  std::string name = freshPipeName();
  expected<std::shared_ptr<connection>> dialed = osDialer().Dial(name);
  ASSERT_FALSE(dialed);
  EXPECT_FALSE(dialed.err().is(errPipeBusy));
  EXPECT_FALSE(isPermission(dialed.err()));
  ASSERT_TRUE(dialed.err().as<osError>());
  EXPECT_EQ(dialed.err().as<osError>()->errnum, ENOENT);

  relayFixture fx;
  reachPipe(fx, name);
  fx.r.args = {"--no-launch", "search", "x"};
  EXPECT_EQ(fx.r.run(), kNotRunning.exit);
  EXPECT_EQ(fx.err->text(), kNotRunning.text);
}

TEST(WindowsDialerTest, OnlyANamedPipeIsDialled) {
  tempFolder folder;
  std::string file = folder.path() + "\\endpoint";
  openAlone(file, CREATE_NEW);
  for (std::string address : {file, std::string("NUL"), std::string("\\\\.\\pipe\\")}) {
    expected<std::shared_ptr<connection>> dialed = osDialer().Dial(address);
    ASSERT_FALSE(dialed) << address;
    EXPECT_EQ(dialed.err().message(), "dial " + address + ": not a named pipe (\\\\.\\pipe\\NAME): Invalid argument");
  }
}

// Windows folds "." and ".." in a \\.\ path, and drops a name's trailing
// dots and spaces, before it opens anything: an address whose name could be
// folded reaches a file, a device or another pipe, and is refused unopened.
// The file is held with no sharing throughout, so a dialer that tried to open
// it would fail on that; the pipe keeps its one instance for a first client.
TEST(WindowsDialerTest, AnAddressThatLeavesThePipeFolderIsNeverOpened) {
  tempFolder folder;
  std::string file = folder.path() + "\\victim", slashed = file;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  ownedHandle held = openAlone(file, CREATE_NEW);
  ASSERT_TRUE(held);
  std::string pipe = freshPipeName(), name = pipe.substr(9);
  ownedHandle served = servePipe(pipe);
  std::string longest = "\\\\.\\pipe\\" + std::string(256 - 9, 'n');
  const std::vector<std::string> outside = {
      "\\\\.\\pipe\\..\\" + file, "//./pipe/../" + slashed, "\\\\.\\PiPe\\..\\" + file, "\\\\.\\pipe\\x\\..\\..\\" + file,
      "\\\\.\\pipe\\..\\NUL", "\\\\.\\pipe\\..\\nul", "\\\\.\\pipe\\x\\..\\" + name, "\\\\.\\pipe\\.\\" + name,
      "//./pipe/x/../" + name, "\\\\.\\pipe\\" + name + "\\", "\\\\.\\pipe\\" + name + ".", "\\\\.\\pipe\\" + name + " ",
      "\\\\.\\pipe\\..", "\\\\.\\pipe\\...", "\\\\.\\pipe\\ ", std::string("\\\\.\\pipe\\x\0y", 12), longest + "n"};
  for (const std::string& address : outside) {
    expected<std::shared_ptr<connection>> dialed = osDialer().Dial(address);
    ASSERT_FALSE(dialed) << address;
    EXPECT_EQ(dialed.err().message(), "dial " + address + ": not a named pipe (\\\\.\\pipe\\NAME): Invalid argument");

    relayFixture fx;
    reachPipe(fx, address);
    fx.r.args = {"--no-launch", "search", "x"};
    EXPECT_EQ(fx.r.run(), kNotRunning.exit) << address;
    EXPECT_EQ(fx.err->text(), kNotRunning.text) << address;
  }
  // The longest name Windows allows is dialled: nothing serves it.
  expected<std::shared_ptr<connection>> longestDialed = osDialer().Dial(longest);
  ASSERT_FALSE(longestDialed);
  ASSERT_TRUE(longestDialed.err().as<osError>());
  EXPECT_EQ(longestDialed.err().as<osError>()->errnum, ENOENT);

  held.reset();
  EXPECT_TRUE(openAlone(file));
  EXPECT_TRUE(openAlone(pipe)) << "the pipe's one instance was taken";
}

TEST(WindowsDialerTest, APipeOfAnotherProcessOfTheSameUserIsAccepted) {
  std::string name = freshPipeName();
  childProcess server({PROBE, "serve", name}, {});
  expected<std::shared_ptr<connection>> dialed = error::make("not dialled");
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    dialed = osDialer().Dial(name);
    if (dialed || !dialed.err().as<osError>() || dialed.err().as<osError>()->errnum != ENOENT) break;
  }
  ASSERT_TRUE(dialed) << dialed.err().message();
  char buf[16];
  readResult r = (*dialed)->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), "hello\n");
  EXPECT_EQ(server.wait(), 0);
}

// Nothing outside the reading thread shows that its read is pending: Close
// comes once the thread has begun to read, and ends the read whether it
// finds it pending (and cancels it) or the read begins after it (and fails
// at once), as the supervisor's Close does to the conversation's read.
TEST(PipeConnectionTest, CloseEndsAReadAndTheOtherEndSeesTheEnd) {
  auto [relayEnd, appEnd] = connectionPair();
  ASSERT_TRUE(relayEnd);
  std::atomic<bool> ended{false};
  std::promise<void> reading;
  readResult got;
  std::thread reader([&, conn = relayEnd] {
    char c;
    reading.set_value();
    got = conn->Read(&c, 1);
    ended = true;
  });
  reading.get_future().wait();
  relayEnd->Close();
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(got.n, 0u);
  char c;
  EXPECT_TRUE(appEnd->Read(&c, 1).eof);
  EXPECT_TRUE(relayEnd->Write("x"));
}

}  // namespace
}  // namespace zorvane
