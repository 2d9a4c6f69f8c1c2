/*
 * Runs whole command lines through relay::run against substitute files, dialer, launcher, clock
 * and streams. The tests check the exit status, the text on both streams, the hello frame the
 * application received, and what was launched. A fakeApp plays the application at the far end of
 * the connections that the dialer's answer hands out. Files and answers are set first, then
 * RunTest::run is called; it joins the application's threads before it returns, so `hellos` may be
 * read after it. The hellos of several runs in one test add up.
 */
#include <thread>

#include <gtest/gtest.h>

#include "compat.h"
#include "test_support.h"

namespace zorvane {
namespace {

// A running application behind the substitute dialer: each Dial gets one end
// of a connection pair; the other end records the hello line and sends `reply`.
struct fakeApp {
  std::string reply = "{\"t\":\"exit\",\"code\":0}\n";
  std::vector<std::string> hellos;
  std::vector<std::thread> threads;

  expected<std::shared_ptr<connection>> accept() {
    auto ends = connectionPair();
    if (!ends.first) return error::make("no connection pair");
    hellos.emplace_back();
    // The application's end moves into the thread, so it lives for as long as the hello is read
    // and the reply written. The thread also keeps a reference to its own entry in `hellos`, which
    // must not move until the thread is joined.
    threads.emplace_back([this, app = std::move(ends.second), &hello = hellos.back()] {
      // Nothing follows the hello line until the reply.
      char buf[65536];
      // The order of the conditions matters: Read is called only while no line feed has come,
      // since a further read could wait for input that the relay will not send before the reply. A
      // long hello takes several reads: the largest, 524288 bytes and a line feed, needs at least
      // nine with this buffer.
      for (readResult r; hello.find('\n') == std::string::npos && !(r = app->Read(buf, sizeof buf)).eof && !r.err;)
        hello.append(buf, r.n);
      // Taken off so that tests can compare the entry with the bare frame.
      if (hello.ends_with('\n')) hello.pop_back();
      app->Write(reply);
    });
    return ends.first;
  }
  // Clearing the list lets join be called again, as the destructor does: joining the same
  // std::thread twice throws.
  void join() {
    for (auto& t : threads) t.join();
    threads.clear();
  }
  // Destroying a std::thread that is still joinable ends the whole program, so a test that leaves
  // early must be joined here too.
  ~fakeApp() { join(); }
};

struct RunTest : ::testing::Test {
  relayFixture fx;
  fakeApp app;
  RunTest() {
    fx.env["MUROX_CLI_USERDATA"] = "/d";
    // Room for eight connections keeps the entries in place while threads hold references to them.
    // A test that has more of them open before a join must reserve more.
    app.hellos.reserve(8);
  }
  // The relay needs both halves: endpoint.json for the pipe and the token, and a dialer that
  // answers. Tests of an application that cannot be reached leave out one or replace it.
  void appRunning() {
    fx.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"real-token"})";
    fx.dial->answer = [this](const std::string&) { return app.accept(); };
  }
  void state(const char* json) { fx.fs->files["/d/cli/state.json"] = json; }
  int64_t run(std::vector<std::string> args) {
    fx.r.args = std::move(args);
    int64_t code = fx.r.run();
    app.join();
    return code;
  }
};

TEST_F(RunTest, CommandWithTheApplicationRunning) {
  appRunning();
  app.reply = "{\"t\":\"out\",\"d\":\"found\\n\"}\n{\"t\":\"exit\",\"code\":5}\n";
  // Any value that is not empty turns colour off, even "0".
  fx.env["NO_COLOR"] = "0";
  EXPECT_EQ(run({"search", "foo", "--json"}), 5);
  EXPECT_EQ(fx.out->text(), "found\n");
  EXPECT_EQ(fx.err->text(), "");
  ASSERT_EQ(app.hellos.size(), 1u);
  // The whole frame is compared, so the order of its fields is checked too. Its token is the one
  // from endpoint.json, which must have replaced the placeholder that the size was measured with.
  EXPECT_EQ(app.hellos[0],
            "{\"t\":\"hello\",\"v\":1,\"token\":\"real-token\",\"argv\":[\"search\",\"foo\",\"--json\"],\"cwd\":"
            "\"/home/u\",\"stdinTty\":true,\"stdoutTty\":true,\"stderrTty\":true,\"noColor\":true}");
  EXPECT_TRUE(fx.launch->launched.empty());
}

// No command counts as a request for help, and help asks a running application first, so an empty
// command line still opens a session.
TEST_F(RunTest, NoArgumentsHoldsASessionWithAnEmptyArgv) {
  appRunning();
  // Set but empty counts the same as unset.
  fx.env["NO_COLOR"] = "";
  fx.r.tty.stdout = false;
  EXPECT_EQ(run({}), 0);
  ASSERT_EQ(app.hellos.size(), 1u);
  EXPECT_NE(app.hellos[0].find("\"argv\":[],"), std::string::npos);
  EXPECT_NE(app.hellos[0].find("\"stdoutTty\":false"), std::string::npos);
  EXPECT_NE(app.hellos[0].find("\"noColor\":false"), std::string::npos);
}

TEST_F(RunTest, HelpFallsBackToOfflineHelpAndNeverLaunches) {
  fx.fs->files["/d/cli/help.txt"] = "general\n";
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(fx.out->text(), "general\n");
  EXPECT_TRUE(fx.launch->launched.empty());
  EXPECT_EQ(fx.dial->dialed.size(), 0u);  // no endpoint.json: nothing to dial
}

TEST_F(RunTest, VersionComesFirstAndNeedsNoDataFolder) {
  fx.env.clear();
  // The argument alone is longer than the 524288 bytes a hello may have, and no data folder is
  // known; --version has to win over both.
  EXPECT_EQ(run({"search", std::string(600000, 'x'), "--version"}), 0);
  EXPECT_EQ(fx.out->text(), "zorvane " ZORVANE_VERSION "\n");
  EXPECT_EQ(fx.err->text(), "");
}

TEST_F(RunTest, UnknownDataFolderFailsEveryOtherRoad) {
  fx.env.clear();
  // No --json is given: the JSON report comes from standard output not being a terminal.
  fx.r.tty.stdout = false;
  EXPECT_EQ(run({"search", "x"}), 3);
  EXPECT_EQ(fx.err->text(),
            "{\"error\":{\"code\":\"UNAVAILABLE\",\"message\":\"Cannot find the Zorvane data folder: the user profile "
            "environment (APPDATA or HOME) is not set.\",\"hint\":\"Run from a normal user session, or set "
            "MUROX_CLI_USERDATA to the Zorvane data folder.\"}}\n");
}

TEST_F(RunTest, SummonRunsEvenWithTheCommandLineOff) {
  state(R"({"enabled": false})");
  EXPECT_EQ(run({"summon"}), 0);
  ASSERT_EQ(fx.launch->launched.size(), 1u);
  EXPECT_EQ(fx.launch->launched[0], (launchCmd{"/opt/Zorvane/Zorvane", {"--summon"}}));
  EXPECT_EQ(fx.out->text() + fx.err->text(), "");
}

// Both orders must fail alike, since --no-launch is taken out of the tokens wherever it stands
// before a "--".
TEST_F(RunTest, SummonWithNoLaunchIsAUsageError) {
  for (auto args : {std::vector<std::string>{"summon", "--no-launch"}, {"--no-launch", "summon"}}) {
    relayFixture local;
    local.env["MUROX_CLI_USERDATA"] = "/d";
    local.r.args = args;
    EXPECT_EQ(local.r.run(), 2);
    EXPECT_EQ(local.err->text(), "Error: summon cannot be combined with --no-launch.\n"
                                 "Hint: Run zorvane summon without --no-launch.\n");
    EXPECT_TRUE(local.launch->launched.empty());
  }
}

// The only positional token is "summon", but the help flag keeps it off the summon road, and it
// becomes the topic of offline help.
TEST_F(RunTest, SummonWithHelpIsAHelpRequest) {
  EXPECT_EQ(run({"summon", "--help"}), 0);
  EXPECT_NE(fx.err->text().find("Help for 'summon' is not available"), std::string::npos);
  EXPECT_TRUE(fx.launch->launched.empty());
}

// Three ways to miss the summon road: a second word, a "--" that counts as a positional token
// itself, and a configuration without a summon flag. Each must reach the application as a command.
TEST_F(RunTest, SummonWithMoreWordsIsACommand) {
  appRunning();
  EXPECT_EQ(run({"summon", "extra"}), 0);
  EXPECT_EQ(run({"--", "summon"}), 0);
  fx.r.cfg.summonFlag = "";
  EXPECT_EQ(run({"summon"}), 0);
  ASSERT_EQ(app.hellos.size(), 3u);
  EXPECT_NE(app.hellos[0].find("\"argv\":[\"summon\",\"extra\"]"), std::string::npos);
  EXPECT_NE(app.hellos[1].find("\"argv\":[\"--\",\"summon\"]"), std::string::npos);
  EXPECT_NE(app.hellos[2].find("\"argv\":[\"summon\"]"), std::string::npos);
  EXPECT_TRUE(fx.launch->launched.empty());
}

TEST_F(RunTest, NoLaunchWhenNotRunning) {
  EXPECT_EQ(run({"search", "x", "--no-launch"}), 3);
  EXPECT_EQ(fx.err->text(), "Error: Zorvane is not running.\nHint: Start Zorvane, or run without --no-launch.\n");
  EXPECT_TRUE(fx.launch->launched.empty());
}

TEST_F(RunTest, CommandLineOffStopsCommandsButNotHelp) {
  appRunning();
  state(R"({"enabled": false})");
  EXPECT_EQ(run({"search", "x"}), 7);
  EXPECT_EQ(fx.err->text(), "Error: The Zorvane command line is off.\n"
                            "Hint: Enable it in Zorvane \xe2\x86\x92 Settings (Command line & AI agents).\n");
  EXPECT_EQ(run({"--help"}), 0);
  // Neither run dials, although the application would answer: with the command line off, help goes
  // straight to the offline text.
  EXPECT_TRUE(fx.dial->dialed.empty());
  EXPECT_TRUE(fx.out->text().starts_with("Zorvane CLI."));
}

TEST_F(RunTest, UnreadableStateIsUnreachableForCommandsOnly) {
  appRunning();
  error denied = error::fromErrno(EACCES, "open /d/cli/state.json");
  fx.fs->failures["/d/cli/state.json"] = denied;
  EXPECT_EQ(run({"search", "x"}), 3);
  EXPECT_EQ(fx.err->text(),
            "Error: Zorvane is running but this process is not allowed to reach it.\n"
            "Hint: If you run inside a sandboxed agent (for example Codex), allow zorvane to run outside the "
            "sandbox, then retry.\nreason: not allowed to reach the app: state.json: " +
                denied.message() + "\n");
  // The command stops at the unreadable state before it dials. Help passes over that error, so the
  // one dial and the one hello counted below are its own.
  EXPECT_TRUE(fx.dial->dialed.empty());
  EXPECT_EQ(run({"help"}), 0);
  EXPECT_EQ(fx.dial->dialed.size(), 1u);
  EXPECT_EQ(app.hellos.size(), 1u);
}

TEST_F(RunTest, HelpFallsBackWhenTheConnectionFails) {
  fx.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t"})";
  // A command would end as unreachable on this error; help drops it and prints the files' text.
  fx.dial->answer = [](const std::string&) { return error::fromErrno(EACCES, "dial"); };
  EXPECT_EQ(run({"help", "search"}), 0);
  EXPECT_EQ(fx.dial->dialed.size(), 1u);
  EXPECT_TRUE(fx.out->text().starts_with("Zorvane CLI."));
}

TEST_F(RunTest, MissingStateLaunchesTheDefaultPlanThenPolls) {
  EXPECT_EQ(run({"search", "x"}), 3);
  ASSERT_EQ(fx.launch->launched.size(), 1u);
  EXPECT_EQ(fx.launch->launched[0], (launchCmd{"/opt/Zorvane/Zorvane", {"--cli-launch"}}));
  // The 100 sleeps on the substitute clock are the whole 20-second wait of poll. Changing its
  // limit or its interval changes this count.
  EXPECT_EQ(fx.clock->sleeps.size(), 100u);
  EXPECT_EQ(fx.err->text(), "Error: Zorvane did not start within 20 seconds.\nHint: Start Zorvane and check that "
                            "Command line & AI agents is on in its Settings. In a sandboxed agent, allow zorvane to "
                            "run outside the sandbox.\n");
}

TEST_F(RunTest, StoredLaunchEntryIsUsedUntested) {
  state(R"({"enabled": true, "launch": {"exe": "/x/y"}})");
  fx.launch->result = error::fromErrno(ENOENT, "start /x/y");
  // Reports each path as missing, yet the stored plan must still be launched: the command road
  // does not ask `exists`, and hands the plan to the launcher with no argument added.
  fx.r.exists = [](const std::string&) { return false; };
  EXPECT_EQ(run({"search", "x"}), 3);
  ASSERT_EQ(fx.launch->launched.size(), 1u);
  EXPECT_EQ(fx.launch->launched[0], (launchCmd{"/x/y", {}}));
  EXPECT_EQ(fx.err->text(), "Error: Could not start Zorvane.\nHint: Start Zorvane, then retry.\n");
}

TEST_F(RunTest, LaunchedApplicationIsReachedByPolling) {
  int dials = 0;
  fx.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t2"})";
  fx.dial->answer = [&](const std::string&) -> expected<std::shared_ptr<connection>> {
    // The first dial is the attempt before the launch, the second is refused while polling, and
    // the third connects.
    if (++dials < 3) return error::fromErrno(ECONNREFUSED, "dial");
    return app.accept();
  };
  app.reply = "{\"t\":\"exit\",\"code\":300}\n";
  // `run` gives back the full code. Cutting it to 8 bits, which would make 300 into 44, is left to
  // exitStatus.
  EXPECT_EQ(run({"search"}), 300);
  EXPECT_EQ(fx.launch->launched.size(), 1u);
  EXPECT_NE(app.hellos.at(0).find("\"token\":\"t2\""), std::string::npos);
}

TEST_F(RunTest, PollOutcomes) {
  fx.dial->answer = [&](const std::string&) { return error::fromErrno(ECONNREFUSED, "dial"); };
  fx.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t"})";
  // Writes state.json at the moment of the launch. The first look at the state finds none and lets
  // the command through, so it is the polling that meets the new content.
  struct turnsOff : recordingLauncher {
    fakeFS* fs;
    const char* becomes;
    error Launch(const launchCmd& plan) const override {
      fs->files["/d/cli/state.json"] = becomes;
      return recordingLauncher::Launch(plan);
    }
  };
  auto off = std::make_shared<turnsOff>();
  off->fs = fx.fs.get();
  off->becomes = R"({"enabled": false})";
  fx.r.launch = off;
  EXPECT_EQ(run({"search"}), 7);
  EXPECT_EQ(off->launched.size(), 1u);

  // With the state of the first half still there, the second run would end with 7 before it
  // dialled.
  fx.fs->files.erase("/d/cli/state.json");
  fx.dial->answer = [&](const std::string&) -> expected<std::shared_ptr<connection>> {
    if (fx.clock->sleeps.empty()) return error::fromErrno(ECONNREFUSED, "dial");
    return error::fromErrno(EPERM, "dial");
  };
  // Without "enabled" this is no state at all, so it does not read as switched off, and the
  // permission error decides.
  off->becomes = "{}";
  EXPECT_EQ(run({"search"}), 3);
  EXPECT_NE(fx.err->text().find("reason: not allowed to reach the app: dial: Operation not permitted\n"),
            std::string::npos);
}

TEST_F(RunTest, BusyAndPermissionWinInOrder) {
  fx.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t"})";
  int dials = 0;
  fx.dial->answer = [&](const std::string&) -> expected<std::shared_ptr<connection>> {
    // Busy once, then refused: the command must still end as busy and must not launch the
    // application.
    return ++dials == 1 ? errPipeBusy : error::fromErrno(ECONNREFUSED, "dial");
  };
  EXPECT_EQ(run({"search"}), 3);
  EXPECT_EQ(fx.err->text(), "Error: Zorvane is busy.\nHint: Too many command line calls are running; retry in a "
                            "moment.\n");
  EXPECT_TRUE(fx.launch->launched.empty());

  relayFixture both;
  both.env["MUROX_CLI_USERDATA"] = "/d";
  both.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t"})";
  error busyAndDenied = error::wrap(errPipeBusy, "pipe busy");
  busyAndDenied = error::wrap(errNotAllowedToReach, "not allowed to reach the app: " + busyAndDenied.message());
  both.dial->answer = [&](const std::string&) { return busyAndDenied; };
  both.r.args = {"search"};
  EXPECT_EQ(both.r.run(), 3);
  EXPECT_NE(both.err->text().find("not allowed to reach it"), std::string::npos);
}

TEST_F(RunTest, RootLaunchesNothingInAnotherUsersFolder) {
  if (std::string(kGoos) == "windows") SKIP_TEST("no user is root on Windows, whose relay never checks folders");
  fx.r.root = true;
  fx.r.owner = [](const std::string&) -> expected<fileOwner> { return fileOwner{1000, "alice"}; };
  // Enabled and with a stored plan, so the command passes the checks of the state and gets as far
  // as the launch, where the owner of the folder is looked at.
  state(R"({"enabled": true, "launch": {"exe": "/x/y"}})");
  const std::string refused =
      "Error: Root may not start Zorvane in another user's data folder.\n"
      "Hint: Run zorvane as the user who owns the folder, then retry.\n"
      "reason: not allowed to reach the app: /d/cli belongs to alice (uid 1000), not to root; run zorvane as "
      "that user, for example: runuser -u alice -- zorvane ...\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"search", "x"}, {"summon"}}) {
    EXPECT_EQ(run(args), 3);
    EXPECT_EQ(fx.err->text(), refused);
    EXPECT_TRUE(fx.launch->launched.empty());
    // A new writer, and a new stream on top of it, so that the next road's text is compared alone.
    fx.err = std::make_shared<stringWriter>();
    fx.r.stderr = std::make_shared<outputStream>(fx.err, "standard error");
  }
  // Without launching there is nothing to refuse: help, --no-launch, and the
  // user's running application, which the peer check judges.
  EXPECT_EQ(run({"search", "x", "--no-launch"}), 3);
  EXPECT_TRUE(fx.err->text().starts_with("Error: Zorvane is not running.\n"));
  EXPECT_EQ(run({"help"}), 0);
  appRunning();
  EXPECT_EQ(run({"search", "x"}), 0);
  EXPECT_EQ(app.hellos.size(), 1u);
}

TEST_F(RunTest, MemoryThatRunsOutOnAnyRoadEndsInAReport) {
  struct noRoom : fileReader {
    // Throws on any file read, so the exception rises from inside the road and must be caught in
    // `run`.
    expected<std::string> ReadFile(const std::string&) const override { throw std::bad_alloc(); }
  };
  fx.r.fs = std::make_shared<noRoom>();
  for (const char* road : {"search", "help"}) {
    relayFixture fresh;
    fx.r.stderr = fresh.r.stderr;
    EXPECT_EQ(run({road}), 3) << road;
    EXPECT_EQ(fresh.err->text().rfind("Error: Zorvane stopped responding.", 0), 0u) << fresh.err->text();
    EXPECT_NE(fresh.err->text().find("reason: out of memory\n"), std::string::npos) << fresh.err->text();
  }
}

// Output that a network file system or a quota refuses only at the close is
// lost all the same; standard error that fails then cannot say so, and fails.
TEST_F(RunTest, EveryRoadWithoutAReportClosesItsOutput) {
  appRunning();
  const error eio = error::fromErrno(EIO, "close /dev/stdout");
  const std::string lost = outputLost("could not write standard output: Input/output error").text;
  struct {
    const char* name;
    std::vector<std::string> args;
    // An empty reply also means that no endpoint.json is written, so the road finds no
    // application.
    std::string reply;  // the application's, when it runs
    int64_t status;
  } roads[] = {
      {"version", {"--version"}, "", 0},
      {"offline help", {"help"}, "", 0},
      {"summon", {"summon"}, "", 0},
      {"command", {"search"}, "{\"t\":\"out\",\"d\":\"found\"}\n{\"t\":\"exit\",\"code\":0}\n", 0},
      {"failing command", {"search"}, "{\"t\":\"exit\",\"code\":5}\n", 5},
  };
  struct {
    const char* name;
    bool outFails, errFails;
  } closes[] = {{"closed", false, false}, {"output fails", true, false}, {"error fails", false, true}};
  for (const auto& road : roads) {
    for (const auto& c : closes) {
      SCOPED_TRACE(std::string(road.name) + ", " + c.name);
      relayFixture local;
      local.env["MUROX_CLI_USERDATA"] = "/d";
      if (!road.reply.empty()) {
        local.fs->files["/d/cli/endpoint.json"] = R"({"pipe":"/d/cli/s","token":"t"})";
        app.reply = road.reply;
        local.dial->answer = [this](const std::string&) { return app.accept(); };
      }
      if (c.outFails) local.outClose = eio;
      if (c.errFails) local.errClose = eio;
      local.r.args = road.args;
      int64_t status = local.r.run();
      app.join();
      // Both streams are closed once, standard output first, in all fifteen combinations of road
      // and failure.
      EXPECT_EQ(local.closed, (std::vector<std::string>{"standard output", "standard error"}));
      bool failed = c.outFails || c.errFails;
      // A failing command keeps its 5 whatever happens at the close. A status of 0 stays 0 when
      // both closes succeed and becomes 3 when either fails.
      EXPECT_EQ(status, road.status != 0 || !failed ? road.status : 3);
      std::string err = local.err->text();
      // Compared with outFails to check both directions: the report is printed when standard
      // output fails, and is absent when only the close of standard error does.
      EXPECT_EQ(err.size() >= lost.size() && err.ends_with(lost), c.outFails) << err;
    }
  }
}

TEST_F(RunTest, HelloSizeLimit) {
  helloFrame probe;
  probe.Token = std::string(64, '0');
  probe.Cwd = fx.r.cwd;
  probe.Argv = {""};
  // The probe must match the relay's frame byte for byte in length: "true" is one byte shorter
  // than "false", so a wrong terminal flag would shift the limit. StdoutTty stays false, as set
  // for the relay below.
  probe.StdinTty = probe.StderrTty = true;  // as the fixture's terminals are
  size_t base = encodeFrame(probe).size() - 1;
  // Each "a" adds one byte to the frame, so this argument brings it to exactly 524288, the largest
  // that passes.
  std::string fits(524288 - base, 'a');
  fx.r.tty.stdout = false;
  appRunning();
  EXPECT_EQ(run({fits}), 0);
  const std::string tooLong = "{\"error\":{\"code\":\"USAGE\",\"message\":\"Argument too long.\",\"hint\":\"Pass the "
                              "body with --text-file.\"}}\n";
  struct {
    std::vector<std::string> args;
    std::string cwd;
  } cases[] = {{{fits + "a"}, "/home/u"}, {{fits + "a", "--help"}, "/home/u"}, {{"summon"}, fits + fits}};
  for (const auto& c : cases) {
    relayFixture local;
    local.env["MUROX_CLI_USERDATA"] = "/d";
    local.r.tty.stdout = false;
    local.r.args = c.args;
    local.r.cwd = c.cwd;
    EXPECT_EQ(local.r.run(), 2);
    EXPECT_EQ(local.err->text(), tooLong);
    // The size is checked before state.json or any other file is read.
    EXPECT_TRUE(local.fs->reads.empty());
  }
}

}  // namespace
}  // namespace zorvane
