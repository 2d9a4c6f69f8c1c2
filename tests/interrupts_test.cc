// The relay under strace, with system calls made to fail. Failed the way a
// signal makes them fail, every road must retry them and end exactly as it
// ends without the fault, with the same output, reports and exit status.
// Failed the way a device or a file system may make them fail, a road must
// end in the report that says so, never hang or read as success.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "fault_peer.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

const char kStrace[] = "/usr/bin/strace";

// The system calls of the relay that a signal can interrupt (EINTR). Not
// futex: strace cannot tell a wait, which may be interrupted and is retried,
// from a wake, which never is, and glibc rightly aborts on an interrupted wake.
const char* const kInterruptible[] = {"openat", "read", "write", "connect", "sendto",
                                      "recvfrom", "poll", "wait4", "clock_nanosleep"};

struct road {
  const char* name;
  std::vector<std::string> args;
  // Follow the relay's threads; not where it starts the application, which
  // must not be made to fail in its place.
  bool threads = true;
  std::optional<std::string> input = std::nullopt;
  std::vector<std::string> env = {};
  std::function<void()> before = [] {};  // sets the stage for each run
};

// The relay under strace; skipped where strace cannot trace it.
struct StraceTest : testing::Test {
  sandbox box;

  void SetUp() override {
    if (underEmulator())
      SKIP_TEST("under the user-mode emulator strace traces the emulator, whose own system calls the faults would "
                "hit, not the relay's");
    if (auto missing = missingTool(kStrace, "strace")) SKIP_TEST(*missing);
    invocation probe = box.call({});
    probe.program = kStrace;
    probe.args = {"-qq", "-o", "/dev/null", "/bin/true"};
    outcome r = runRelay(probe);
    if (r.status != 0) SKIP_TEST("strace cannot run here (is ptrace allowed?): " << r.err);
  }

  // The relay under strace with `fault` injected, or none, into the calls
  // on the file `only` when one is named.
  invocation traced(const road& r, const std::string& fault, const std::string& only = "") const {
    invocation c = box.call({});
    c.program = kStrace;
    c.args = {"-qq", "-o", "/dev/null"};
    if (r.threads) c.args.push_back("-f");
    if (!fault.empty()) c.args.insert(c.args.end(), {"-e", "inject=" + fault});
    if (!only.empty()) c.args.insert(c.args.end(), {"-P", only});
    c.args.push_back(ZORVANE_BINARY);
    c.args.insert(c.args.end(), r.args.begin(), r.args.end());
    c.env.insert(c.env.end(), r.env.begin(), r.env.end());
    c.input = r.input;
    c.limit = std::chrono::seconds(40);
    return c;
  }
};

struct InterruptedTest : StraceTest {
  void SetUp() override {
    if (kSanitized)
      SKIP_TEST("the sanitizer build is linked dynamically, and the dynamic loader does not retry its own "
                "interrupted reads");
    StraceTest::SetUp();
  }


  // Each road ends under every fault as it ends without one.
  void expectSameUnderFaults(const std::vector<road>& roads) {
    std::vector<std::string> faults;
    for (const char* call : kInterruptible)
      for (int when : {1, 2, 3}) faults.push_back(std::string(call) + ":error=EINTR:when=" + std::to_string(when));
    // A system at its limit of tasks refuses a thread for a moment.
    faults.push_back("clone3:error=EAGAIN:when=1");
    for (const road& r : roads) {
      SCOPED_TRACE(r.name);
      r.before();
      outcome clean = runRelay(traced(r, ""));
      EXPECT_FALSE(clean.timedOut);
      for (const std::string& fault : faults) {
        SCOPED_TRACE(fault);
        r.before();
        outcome got = runRelay(traced(r, fault));
        EXPECT_EQ(got.out, clean.out);
        EXPECT_EQ(got.err, clean.err);
        EXPECT_EQ(got.status, clean.status);
      }
    }
  }
};

TEST_F(InterruptedTest, EveryRoadEndsAsWithoutTheSignal) {
  writeFile(box.cli + "/state.json", R"({"enabled":true,"version":"9.1"})");
  writeFile(box.cli + "/help.txt", "general help\n");
  writeFile(box.cli + "/help.json", R"({"search":"search help"})");
  // Without the application: the version line and offline help.
  expectSameUnderFaults({{"version", {"--version"}}, {"help", {"help"}}, {"help on a topic", {"help", "search"}}});

  // With it: help, and a command that reads standard input.
  faultPeer peer(box.cli + "/app.sock", {readLine(), send(outFrame("out\n")), send(errFrame("err\n")),
                                         send(kStdinFrame), readInput(), send(outFrame("done\n")), send(exitFrame(5))});
  writeFile(box.cli + "/endpoint.json", peer.endpointJSON());
  expectSameUnderFaults({{"command", {"upper"}, true, "some input"}, {"help from the application", {"help"}}});
}

TEST_F(InterruptedTest, StartingTheApplicationEndsAsWithoutTheSignal) {
  // The probe, started in the application's place, publishes the endpoint.
  faultPeer peer(box.cli + "/app.sock", answer({outFrame("started\n"), exitFrame(0)}));
  writeFile(box.cli + "/state.json",
            std::string(R"({"enabled":true,"launch":{"exe":")") + LAUNCH_PROBE + R"(","args":[]}})");
  writeFile(box.home.path() + "/endpoint.json", peer.endpointJSON());
  std::string endpoint = box.cli + "/endpoint.json";
  expectSameUnderFaults({{"command that starts the application",
                          {"search"},
                          false,
                          std::nullopt,
                          {"ZORVANE_PROBE_FROM=" + box.home.path() + "/endpoint.json", "ZORVANE_PROBE_TO=" + endpoint},
                          [endpoint] { std::filesystem::remove(endpoint); }}});
}

struct InjectedFaultTest : StraceTest {};

// A call that takes none of the bytes offered would be made again for ever:
// it fails as a full device does.
TEST_F(InjectedFaultTest, AWriteThatTakesNothingFails) {
  faultPeer peer(box.cli + "/app.sock", {readLine(), send(outFrame("found\n")), send(kStdinFrame), readInput(),
                                         send(exitFrame(0))});
  writeFile(box.cli + "/endpoint.json", peer.endpointJSON());
  struct {
    const char* name;
    std::string fault, only;
    outputTo out;
    report expected;
  } cases[] = {
      {"standard output", "write:retval=0", "/dev/full", outputTo::full,
       outputLost("could not write standard output: No space left on device")},
      {"the request", "sendto:retval=0", "", outputTo::pipe, stopped("could not send the request")},
      {"standard input", "sendto:retval=0:when=2+", "", outputTo::pipe, stopped("could not send standard input")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invocation call = traced({c.name, {"upper"}, true, "input"}, c.fault, c.only);
    call.out = c.out;
    call.limit = std::chrono::seconds(20);
    outcome r = runRelay(call);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.err, c.out == outputTo::pipe ? c.expected.json : c.expected.text);
    EXPECT_EQ(r.status, c.expected.exit);
  }
}

// What the system refuses only when standard output is closed (a network
// file system, a quota) is output lost: never success.
TEST_F(InjectedFaultTest, OutputRefusedAtTheCloseIsLost) {
  faultPeer peer(box.cli + "/app.sock", answer({outFrame("found\n"), exitFrame(0)}));
  writeFile(box.cli + "/endpoint.json", peer.endpointJSON());
  report lost = outputLost("could not write standard output: Input/output error");
  for (std::vector<std::string> args : {std::vector<std::string>{"search"}, {"--version"}, {"help"}}) {
    SCOPED_TRACE(args[0]);
    // Standard input is a pipe, so that the null device is standard output alone.
    invocation call = traced({args[0].c_str(), args, true, ""}, "close:error=EIO", "/dev/null");
    call.out = outputTo::null;
    outcome r = runRelay(call);
    EXPECT_EQ(r.err, lost.text);
    EXPECT_EQ(r.status, lost.exit);
  }
}

}  // namespace
}  // namespace zorvane::e2e
