// The relay binary against an application that misbehaves, and against
// streams and files that fail under it: it never hangs past its timeout,
// never loses or mixes a byte, and ends with the right report.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "fault_peer.h"
#include "file_reader.h"
#include "line_reader.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

const std::string kClosedEarly = "connection closed before the exit frame";

// Both ends of a pipe, closed at the end of the test.
struct pipeFds {
  int fds[2] = {-1, -1};
  pipeFds() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~pipeFds() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  int readEnd() const { return fds[0]; }
  void closeWriteEnd() {
    ::close(fds[1]);
    fds[1] = -1;
  }
};

// The opens of a file from the moment this watch is made.
class opensOf {
 public:
  explicit opensOf(const std::string& path) : fd_(::inotify_init1(IN_CLOEXEC)) {
    EXPECT_GE(::inotify_add_watch(fd_, path.c_str(), IN_OPEN), 0) << path;
  }
  ~opensOf() { ::close(fd_); }
  opensOf(const opensOf&) = delete;
  opensOf& operator=(const opensOf&) = delete;

  // Waits for `n` opens; false when `stop` becomes readable first (or its
  // writer closes), or when none comes for 30 seconds. Opens that follow each
  // other unread may count as one (the system merges their events): the wait
  // then lasts longer, never shorter.
  bool await(int n, int stop) {
    alignas(inotify_event) char buf[4096];
    while (n > 0) {
      pollfd ready[] = {{fd_, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(ready, 2, 30000) <= 0 || ready[1].revents) return false;
      ssize_t got = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < got; at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buf + at)->len)
        --n;
    }
    return true;
  }

 private:
  int fd_;
};

struct FaultsTest : testing::Test {
  sandbox box;
  std::string record = box.home.path() + "/record";

  std::unique_ptr<faultPeer> serve(std::vector<step> script, const std::string& name = "app.sock") {
    auto peer = std::make_unique<faultPeer>(box.cli + "/" + name, std::move(script));
    EXPECT_TRUE(peer->listening());
    writeFile(box.cli + "/endpoint.json", peer->endpointJSON());
    return peer;
  }

  // The launch probe as the application that state.json says to start.
  void launchProbe() {
    writeFile(box.cli + "/state.json",
              std::string(R"({"enabled":true,"launch":{"exe":")") + LAUNCH_PROBE + R"(","args":["--cli-launch"]}})");
  }

  invocation probed(std::vector<std::string> args, outputTo out = outputTo::pipe) const {
    invocation c = box.call(std::move(args), out);
    c.env.push_back("ZORVANE_PROBE_RECORD=" + record);
    return c;
  }
};

TEST_F(FaultsTest, ConversationEndsWithTheRightReport) {
  struct {
    const char* name;
    std::vector<step> script;
    std::string out, reason;
  } cases[] = {
      {"closed after hello", {readLine()}, "", kClosedEarly},
      {"closed in the middle of the exit frame",
       {readLine(), send(outFrame("partial\n")), send("{\"t\":\"exit\",\"co")},
       "partial\n",
       kClosedEarly},
      {"out without d", {readLine(), send("{\"t\":\"out\"}\n")}, "", "malformed out frame: missing string d"},
      {"err with null",
       {readLine(), send("{\"t\":\"err\",\"d\":null}\n")},
       "",
       "malformed err frame: missing string d"},
      {"d of the wrong type",
       {readLine(), send("{\"t\":\"err\",\"d\":5}\n")},
       "",
       "bad frame: cannot read number as string for key \"d\""},
      {"exit without code",
       {readLine(), send("{\"t\":\"exit\",\"code\":null}\n")},
       "",
       "malformed exit frame: missing integer code"},
      {"closed in the middle of a line",
       {readLine(), send(outFrame("kept\n")), send("{\"t\":\"out\",\"d\":\"lost")},
       "kept\n",
       kClosedEarly},
      {"closed in the middle of a long line",
       {readLine(), send("{\"t\":\"out\",\"d\":\""), repeat(std::string(65536, 'z'), 64)},
       "",
       kClosedEarly},
      // A deep nesting is a bad frame, not a crash, whether it stands where
      // the frame's object should be or inside it.
      {"a million [ on one line",
       {readLine(), send(std::string(1000000, '[') + "\n"), hold()},
       "",
       "bad frame: cannot read array as object"},
      {"a million [ then the exit frame",
       {readLine(), send(std::string(1000000, '[')), send(exitFrame(0))},
       "",
       "bad frame: cannot read array as object"},
      {"a million [ inside the frame",
       {readLine(), send("{\"t\":\"progress\",\"n\":" + std::string(1000000, '[') + "\n"), hold()},
       "",
       "bad frame: exceeded max depth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = serve(c.script);
    expectReport(box.call({"search"}), stopped(c.reason), c.out);
  }
}

TEST_F(FaultsTest, SilenceEndsOnTimeWhateverTheRelayIsBlockedOn) {
  struct {
    const char* name;
    std::vector<step> script;
    std::optional<std::string> input;
    terminalInput terminal;
  } cases[] = {
      // The application asked for input and then stopped reading: the pump
      // blocks on a full socket.
      {"writing input nobody reads", {readLine(), send(kStdinFrame), stall()}, std::string(8 << 20, 'i'),
       terminalInput::none},
      // Nobody types on the terminal.
      {"reading a silent terminal", {readLine(), send(kStdinFrame), hold()}, std::nullopt, terminalInput::silent},
      {"waiting for a frame", {readLine(), hold()}, std::nullopt, terminalInput::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = serve(c.script);
    invocation call = box.call({"upper"});
    call.env.push_back(kShortTimeout);
    call.input = c.input;
    call.terminal = c.terminal;
    call.limit = std::chrono::seconds(20);
    expectReport(call, stopped(""));
  }
}

TEST_F(FaultsTest, ASlowReaderOfTheOutputIsNotSilence) {
  // Far more than a pipe holds, while nobody reads it for three timeouts; then
  // the application answers, or falls silent for good.
  std::string frame = outFrame(std::string(65536, 'o'));
  std::string all(32 * 65536, 'o');
  for (bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "falls silent");
    auto peer = serve({readLine(), repeat(frame, 32), answers ? send(exitFrame(0)) : hold()});
    invocation call = box.call({"stream"});
    call.env.push_back(kShortTimeout);
    call.outputStall = std::chrono::seconds(3);
    call.limit = std::chrono::seconds(20);
    if (answers) {
      outcome r = runRelay(call);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(r.out == all) << r.out.size() << " bytes";
    } else {
      expectReport(call, stopped(""), all);
    }
  }
}

TEST_F(FaultsTest, AFrameTooLargeForTheMemoryAvailable) {
  if (kSanitized) SKIP_TEST("the sanitizer's runtime needs more address space than this test's limit");
  // An "out" frame of 400 MB against a relay limited to 256 MB.
  auto peer = serve({readLine(), send(outFrame("kept\n")), send("{\"t\":\"out\",\"d\":\""),
                     repeat(std::string(65536, 'z'), 6400), hold()});
  invocation call = box.call({"dump"});
  call.addressSpace = 256 << 20;
  call.limit = std::chrono::seconds(30);
  expectReport(call, stopped("bad frame: line too large for the memory available"), "kept\n");
}

// A frame line has a bound far above any real frame: an application that
// never ends its line stops the relay with a report that names the bound,
// before the system runs out of memory.
TEST_F(FaultsTest, ALineWithoutEndStopsAtTheBound) {
  auto peer = serve({readLine(), send(outFrame("kept\n")), send("{\"t\":\"out\",\"d\":\""),
                     repeat(std::string(65536, 'z'), (kLineLimit >> 16) + 1), hold()});
  invocation call = box.call({"dump"});
  call.limit = std::chrono::seconds(120);
  outcome r = runRelay(call);
  EXPECT_EQ(r.out, "kept\n");
  EXPECT_EQ(r.err, stopped("bad frame: line longer than 1073741824 bytes").json);
  EXPECT_EQ(r.status, 3);
}

TEST_F(FaultsTest, CLIFolderFilesTooLargeForTheMemoryAvailableCountAsMissing) {
  if (kSanitized) SKIP_TEST("the sanitizer's runtime needs more address space than this test's limit");
  std::vector<std::vector<std::string>> roads = {{"--version"}, {"help"}, {"help", "search"}};
  std::vector<outcome> missing;
  for (const auto& args : roads) missing.push_back(runRelay(box.call(args)));
  // Files of a gigabyte that take no room on disc, against a relay limited to 256 MB.
  for (const char* name : {"state.json", "help.txt", "help.json"}) {
    writeFile(box.cli + "/" + name, "");
    ASSERT_EQ(::truncate((box.cli + "/" + name).c_str(), 1 << 30), 0);
  }
  for (size_t i = 0; i < roads.size(); ++i) {
    SCOPED_TRACE(roads[i][0] + (roads[i].size() > 1 ? " " + roads[i][1] : ""));
    invocation call = box.call(roads[i]);
    call.addressSpace = 256 << 20;
    outcome r = runRelay(call);
    EXPECT_EQ(r.out, missing[i].out);
    EXPECT_EQ(r.err, missing[i].err);
    EXPECT_EQ(r.status, missing[i].status);
  }
}

// Each file read is bounded; one above the bound counts as missing, however
// well it is formed.
TEST_F(FaultsTest, CLIFolderFilesAboveTheSizeLimitCountAsMissing) {
  auto padded = [](std::string json, size_t size) { return json + std::string(size - json.size(), ' '); };
  auto peer = serve({readLine(), send(outFrame("reached\n")), send(exitFrame(0))});
  std::string endpoint = peer->endpointJSON();
  for (size_t size : {kFileLimit, kFileLimit + 1}) {
    bool read = size <= kFileLimit;
    SCOPED_TRACE(read ? "at the limit" : "a byte above it");
    writeFile(box.cli + "/state.json", padded(R"({"enabled":true,"version":"2.3.1"})", size));
    writeFile(box.cli + "/endpoint.json", padded(endpoint, size));
    writeFile(box.cli + "/help.json", padded(R"({"search":"Find entries."})", size));
    outcome version = runRelay(box.call({"--version"}));
    EXPECT_EQ(version.out, read ? R"({"relay":")" ZORVANE_VERSION R"(","app":"2.3.1"})" "\n"
                                : R"({"relay":")" ZORVANE_VERSION R"("})" "\n");
    EXPECT_EQ(version.status, 0);
    outcome help = runRelay(box.call({"help", "search", "--no-launch"}));
    if (read) {
      EXPECT_EQ(help.out, "reached\n");
    } else {
      EXPECT_TRUE(help.out.starts_with(R"({"help":"Zorvane CLI. )")) << help.out;
      EXPECT_TRUE(help.err.starts_with(R"({"warning":"Help for 'search' is not available)")) << help.err;
    }
    ::unlink((box.cli + "/endpoint.json").c_str());
    outcome offline = runRelay(box.call({"help", "search"}));
    EXPECT_EQ(offline.out, read ? "{\"help\":\"Find entries.\"}\n" : help.out);
    writeFile(box.cli + "/endpoint.json", padded(endpoint, size));
    if (read) {
      EXPECT_EQ(runRelay(box.call({"search", "--no-launch"})).out, "reached\n");
    } else {
      expectReport(box.call({"search", "--no-launch"}), kNotRunning);
    }
  }
}

TEST_F(FaultsTest, CLIFolderFilesThatAreNotRegularFilesCountAsMissing) {
  std::vector<std::vector<std::string>> roads = {
      {"--version"}, {"help"}, {"help", "search"}, {"search", "--no-launch"}};
  std::vector<outcome> missing;
  for (const auto& args : roads) missing.push_back(runRelay(box.call(args)));
  struct {
    const char* name;
    int (*make)(const char* path);
    bool endless;  // reading it whole would take all the memory there is
  } kinds[] = {
      // Nobody writes to it: opening or reading it would wait for ever.
      {"FIFO", [](const char* path) { return ::mkfifo(path, 0644); }, false},
      {"link to /dev/zero", [](const char* path) { return ::symlink("/dev/zero", path); }, true},
  };
  std::filesystem::create_directories(box.cli);
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    if (kSanitized && kind.endless) continue;  // without a memory limit, a regression would fill the machine
    std::vector<std::string> files;
    for (const char* name : {"state.json", "endpoint.json", "help.txt", "help.json"}) {
      files.push_back(box.cli + "/" + name);
      ASSERT_EQ(kind.make(files.back().c_str()), 0) << files.back();
    }
    for (size_t i = 0; i < roads.size(); ++i) {
      SCOPED_TRACE(roads[i][0] + (roads[i].size() > 1 ? " " + roads[i][1] : ""));
      invocation call = box.call(roads[i]);
      if (!kSanitized) call.addressSpace = 1 << 30;
      call.limit = std::chrono::seconds(10);
      outcome r = runRelay(call);
      EXPECT_EQ(r.out, missing[i].out);
      EXPECT_EQ(r.err, missing[i].err);
      EXPECT_EQ(r.status, missing[i].status);
    }
    for (const std::string& file : files) ::unlink(file.c_str());
  }
}

// Output that cannot be written is never success. The application's command
// runs to its end, the relay reading its frames all along; then the report
// names the stream, with the application's own status when that already
// means failure, else its own.
TEST_F(FaultsTest, OutputThatCannotBeWrittenIsNeverSuccess) {
  struct {
    const char* name;
    outputTo out;
    std::string why;
  } targets[] = {
      {"a full disk", outputTo::full, "No space left on device"},
      {"a closed standard output", outputTo::closed, "Bad file descriptor"},
      {"a terminal whose other side has gone", outputTo::hungUpTerminal, "Input/output error"},
  };
  auto each = [&](std::vector<std::string> args, const std::string& err, int status) {
    for (const auto& t : targets) {
      for (bool json : {false, true}) {
        if (t.out == outputTo::closed && !json) continue;  // no terminal, so always JSON
        SCOPED_TRACE(std::string(t.name) + (json ? ", JSON" : ", text"));
        std::vector<std::string> flagged = args;
        if (json) flagged.insert(flagged.begin(), "--json");
        outcome r = runRelay(box.call(flagged, t.out));
        report lost = outputLost("could not write standard output: " + t.why);
        EXPECT_EQ(r.err, err + (json ? lost.json : lost.text));
        EXPECT_EQ(r.status, status);
      }
    }
  };
  // Far more output than any pipe holds, then the application's own error text and its status.
  for (int code : {0, 5}) {
    SCOPED_TRACE("exit " + std::to_string(code));
    auto peer = serve({readLine(), repeat(outFrame(std::string(65536, 'o')), 16), send(errFrame("note\n")),
                       send(exitFrame(code))},
                      "app" + std::to_string(code) + ".sock");
    each({"dump"}, "note\n", code ? code : 3);
  }
  // The relay's own output.
  ::unlink((box.cli + "/endpoint.json").c_str());
  each({"--version"}, "", 3);
  each({"help"}, "", 3);
}

// The relay closes standard output at its end; one that it was started
// without and never had to write is no failure.
TEST_F(FaultsTest, OutputClosedFromTheStartAndNeverWrittenIsNoFailure) {
  auto peer = serve(answer({errFrame("note\n"), exitFrame(0)}));
  outcome r = runRelay(box.call({"check"}, outputTo::closed));
  EXPECT_EQ(r.err, "note\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FaultsTest, StandardInputFromATerminalThatHungUp) {
  // Linux hangs the terminal up when its other side closes, and a read then
  // gives end of input, not an error: the application gets an empty input.
  auto peer = serve({readLine(), send(kStdinFrame), readInput(), send(outFrame("none\n")), send(exitFrame(0))});
  invocation call = box.call({"upper"});
  call.terminal = terminalInput::hungUp;
  call.limit = std::chrono::seconds(20);
  outcome r = runRelay(call);
  EXPECT_EQ(r.out, "none\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(peer->received().size(), 1u);
  EXPECT_EQ(peer->received()[0].at(1), "{\"t\":\"in-end\"}\n");
}

TEST_F(FaultsTest, TerminalThatCannotBeRead) {
  auto peer = serve({readLine(), send(kStdinFrame), hold()});
  invocation call = box.call({"upper"});
  call.terminal = terminalInput::background;
  call.limit = std::chrono::seconds(20);
  expectReport(call, stdinReadFailed("read /dev/stdin: Input/output error"));
  // The application got no "in-end" after the hello.
  for (const auto& lines : peer->received()) EXPECT_EQ(lines.size(), 1u);
}

TEST_F(FaultsTest, HundredMegabyteLineArrivesWhole) {
  // A megabyte of varied text that needs no escaping, sent a hundred times
  // inside one "out" frame; compared piece by piece, never copied.
  std::string piece;
  for (size_t i = 0; piece.size() < (1 << 20); ++i) piece += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  constexpr size_t kPieces = 100;
  auto peer = serve({readLine(), send("{\"t\":\"out\",\"d\":\""), repeat(piece, kPieces), send("\"}\n"),
                     send(outFrame("end\n")), send(exitFrame(0))});
  outcome r = runRelay(box.call({"dump"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(r.out.size(), kPieces * piece.size() + 4);
  for (size_t i = 0; i < kPieces; ++i) ASSERT_EQ(r.out.compare(i * piece.size(), piece.size(), piece), 0) << i;
  EXPECT_EQ(r.out.compare(kPieces * piece.size(), 4, "end\n"), 0);
}

TEST_F(FaultsTest, InterleavedStreamsKeepEachByteOnItsOwnStream) {
  std::vector<step> script = {readLine()};
  std::string out, err;
  for (int i = 0; i < 500; ++i) {
    std::string text = std::to_string(i) + (i % 3 ? " \xC3\xA9" : "") + "\n";
    bool toOut = (i * 7) % 5 < 3;  // irregular runs on each stream
    (toOut ? out : err) += text;
    script.push_back(send(toOut ? outFrame(text) : errFrame(text)));
  }
  script.push_back(send(exitFrame(9)));
  auto peer = serve(script);
  for (outputTo mode : {outputTo::terminal, outputTo::pipe}) {
    outcome r = runRelay(box.call({"mix"}, mode));
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 9);
  }
}

TEST_F(FaultsTest, OutputReaderGoneEndsTheRelayBySIGPIPE) {
  // The application keeps the conversation open: a relay that survived its
  // first write would wait for the two-minute timeout, or, given the end,
  // exit 0 as if its output had been read.
  struct {
    const char* name;
    brokenPipeSignal inherited;
  } parents[] = {{"default action", brokenPipeSignal::defaultAction},
                 {"ignored", brokenPipeSignal::ignored},
                 {"blocked", brokenPipeSignal::blocked}};
  for (const auto& parent : parents) {
    SCOPED_TRACE(parent.name);
    for (std::vector<step> script :
         {std::vector<step>{readLine(), send(outFrame("lost\n")), hold()},
          {readLine(), repeat(outFrame(std::string(60000, 'o')), 100), hold()},
          {readLine(), repeat(outFrame(std::string(60000, 'o')), 100), send(exitFrame(0))}}) {
      auto peer = serve(script);
      invocation call = box.call({"cat"}, outputTo::brokenPipe);
      call.sigpipe = parent.inherited;
      call.limit = std::chrono::seconds(20);
      outcome r = runRelay(call);
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.signal, SIGPIPE);
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_F(FaultsTest, StaleEndpointLaunchesTheApplication) {
  staleSocket(box.cli + "/old.sock");
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/old.sock","token":"old"})");
  launchProbe();
  // The started "application" publishes the endpoint of a live one.
  faultPeer live(box.cli + "/live.sock", answer({outFrame("served\n"), exitFrame(0)}));
  writeFile(box.home.path() + "/live.json", live.endpointJSON());
  invocation call = probed({"search"});
  call.env.push_back("ZORVANE_PROBE_FROM=" + box.home.path() + "/live.json");
  call.env.push_back("ZORVANE_PROBE_TO=" + box.cli + "/endpoint.json");
  outcome r = runRelay(call);
  EXPECT_EQ(r.out, "served\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(readFile(record).find("arg: --cli-launch\n"), std::string::npos) << readFile(record);
  EXPECT_EQ(live.received().size(), 1u);
}

TEST_F(FaultsTest, EndpointRewrittenWhileTheRelayPolls) {
  staleSocket(box.cli + "/old.sock");
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/old.sock","token":"old"})");
  launchProbe();
  faultPeer live(box.cli + "/live.sock", answer({outFrame("found\n"), exitFrame(0)}));
  // Once the relay has started the application (and so is polling), the
  // endpoint changes twice: to another dead socket, then to the live one,
  // once the relay has tried the dead one. A pass of the poll opens
  // state.json, then endpoint.json: when the second pass that opened
  // state.json after the change has begun, the first has tried the socket.
  pipeFds stop;
  std::thread publisher([&] {
    if (!waitForFile(record)) return;
    staleSocket(box.cli + "/other.sock");
    writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/other.sock","token":"other"})");
    if (opensOf(box.cli + "/state.json").await(2, stop.readEnd()))
      writeFile(box.cli + "/endpoint.json", live.endpointJSON());
  });
  outcome r = runRelay(probed({"search"}));
  // A relay that ended before it tried both stops the wait for its passes.
  stop.closeWriteEnd();
  publisher.join();
  EXPECT_EQ(r.out, "found\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(live.received().size(), 1u);
}

TEST_F(FaultsTest, AnApplicationThatNoLongerAcceptsIsBusy) {
  // Alive, but its listener's queue is full: the command is retried for five
  // seconds and reported busy; help falls back to the help files.
  std::filesystem::create_directories(box.cli);
  fullListener stuck(box.cli + "/app.sock");
  ASSERT_TRUE(stuck.full());
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/app.sock","token":"t"})");
  invocation command = box.call({"search"}, outputTo::terminal);
  command.limit = std::chrono::seconds(20);
  outcome r = runRelay(command);
  EXPECT_EQ(r.err, kBusy.text);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, kBusy.exit);
  writeFile(box.cli + "/help.txt", "general help\n");
  invocation help = box.call({"help"}, outputTo::terminal);
  help.limit = std::chrono::seconds(20);
  r = runRelay(help);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "general help\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(FaultsTest, EndpointPathTooLongForASocketAddressIsNeverCut) {
  // A live socket at exactly the path that a cut at the address size would
  // give: the relay must not reach it.
  std::string longPath = box.home.path() + "/" + std::string(150, 's') + ".sock";
  std::string cut = longPath.substr(0, sizeof(sockaddr_un::sun_path) - 1);
  faultPeer decoy(cut, answer({outFrame("wrong socket\n"), exitFrame(0)}));
  ASSERT_TRUE(decoy.listening());
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + longPath + R"(","token":"t"})");
  expectReport(box.call({"search", "x", "--no-launch"}), kNotRunning);
  // The help road falls back to offline help.
  outcome help = runRelay(box.call({"help"}, outputTo::terminal));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("wrong socket"), std::string::npos);
  EXPECT_TRUE(decoy.received().empty());
}

TEST_F(FaultsTest, LaunchedApplicationInheritsOnlyNullStreams) {
  // The relay runs with a terminal on every standard stream it can and its
  // input on another; the started process must see none of them.
  launchProbe();
  faultPeer live(box.cli + "/live.sock", answer({exitFrame(0)}));
  writeFile(box.home.path() + "/live.json", live.endpointJSON());
  for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
    ::unlink(record.c_str());
    ::unlink((box.cli + "/endpoint.json").c_str());
    invocation call = probed({"search"}, out);
    call.terminal = terminalInput::silent;
    call.env.push_back("ZORVANE_PROBE_FROM=" + box.home.path() + "/live.json");
    call.env.push_back("ZORVANE_PROBE_TO=" + box.cli + "/endpoint.json");
    EXPECT_EQ(runRelay(call).status, 0);
    std::string facts = readFile(record);
    EXPECT_NE(facts.find("fd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\nother fds: \n"), std::string::npos)
        << facts;
  }
}

}  // namespace
}  // namespace zorvane::e2e
