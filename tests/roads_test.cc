// The relay binary's roads, from its command line to its exit status, in
// text mode (standard output a terminal) and JSON mode (a pipe), byte for
// byte, against a scripted application on a real socket.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fault_peer.h"
#include "frame.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

struct RoadsTest : testing::Test {
  sandbox box;

  // A running application answering every connection with `script`.
  std::unique_ptr<faultPeer> serve(std::vector<step> script) {
    auto peer = std::make_unique<faultPeer>(box.cli + "/app.sock", std::move(script));
    EXPECT_TRUE(peer->listening());
    writeFile(box.cli + "/endpoint.json", peer->endpointJSON());
    return peer;
  }

  // The hello frame the relay sends from the sandbox's folder with
  // standard input on the null device and standard error a pipe.
  std::string hello(std::vector<std::string> argv, bool stdoutTty, bool noColor = false,
                    std::string token = faultPeer::kToken) {
    helloFrame h;
    h.Token = std::move(token);
    h.Argv = std::move(argv);
    h.Cwd = box.data.path();
    h.StdinTty = true;
    h.StdoutTty = stdoutTty;
    h.NoColor = noColor;
    return encodeFrame(h);
  }
};

TEST_F(RoadsTest, VersionLine) {
  struct {
    const char* state;  // null: no state.json
    const char* text;
    const char* json;
  } cases[] = {
      {nullptr, "zorvane " ZORVANE_VERSION "\n", "{\"relay\":\"" ZORVANE_VERSION "\"}\n"},
      {R"({"enabled":false,"version":"2.3.1"})", "zorvane " ZORVANE_VERSION " (Zorvane 2.3.1)\n",
       "{\"relay\":\"" ZORVANE_VERSION "\",\"app\":\"2.3.1\"}\n"},
      {"{\"version\":\"\xC3\xA9-1\"}", "zorvane " ZORVANE_VERSION " (Zorvane \xC3\xA9-1)\n",
       "{\"relay\":\"" ZORVANE_VERSION "\",\"app\":\"\\u00e9-1\"}\n"},
      {R"({"version":""})", "zorvane " ZORVANE_VERSION "\n", "{\"relay\":\"" ZORVANE_VERSION "\"}\n"},
      {R"({"enabled":"yes","version":"2"})", "zorvane " ZORVANE_VERSION "\n", "{\"relay\":\"" ZORVANE_VERSION "\"}\n"},
  };
  auto peer = serve(answer({exitFrame(0)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state ? c.state : "no state.json");
    ::unlink((box.cli + "/state.json").c_str());
    if (c.state) writeFile(box.cli + "/state.json", c.state);
    // The flag may stand anywhere; nothing but the version line happens.
    outcome text = runRelay(box.call({"search", "--version", "foo"}, outputTo::terminal));
    EXPECT_EQ(text.out, c.text);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.status, 0);
    outcome json = runRelay(box.call({"--version"}));
    EXPECT_EQ(json.out, c.json);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(json.status, 0);
  }
  EXPECT_TRUE(peer->received().empty());
}

TEST_F(RoadsTest, VersionWithoutDataFolder) {
  invocation c = box.call({"--version"});
  c.env = {"PATH=/usr/bin:/bin"};
  outcome json = runRelay(c);
  EXPECT_EQ(json.out, "{\"relay\":\"" ZORVANE_VERSION "\"}\n");
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.status, 0);
  c.out = outputTo::terminal;
  outcome text = runRelay(c);
  EXPECT_EQ(text.out, "zorvane " ZORVANE_VERSION "\n");
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);
}

TEST_F(RoadsTest, DataFolderUnknownOnEveryOtherRoad) {
  for (std::vector<std::string> args : {std::vector<std::string>{"search", "x"}, {"--help"}, {}, {"summon"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
    invocation c = box.call(args);
    c.env = {"PATH=/usr/bin:/bin"};
    expectReport(c, kDataFolderUnknown);
  }
}

TEST_F(RoadsTest, DataFolderFromTheEnvironment) {
  // Help read from the CLI folder shows which data folder was taken.
  std::string home = box.home.path();
  struct {
    const char* name;
    std::vector<std::string> env;
    std::string cli;
  } cases[] = {
      {"relative MUROX_CLI_USERDATA", {"MUROX_CLI_USERDATA=rel/data", "HOME=" + home}, home + "/rel/data/cli"},
      {"trailing slash", {"MUROX_CLI_USERDATA=" + home + "/slash/", "HOME=/nonexistent"}, home + "/slash/cli"},
      {"empty MUROX_CLI_USERDATA", {"MUROX_CLI_USERDATA=", "HOME=" + home + "/"}, home + "/.config/Zorvane/cli"},
      {"XDG_CONFIG_HOME", {"XDG_CONFIG_HOME=" + home + "/xdg", "HOME=" + home}, home + "/xdg/Zorvane/cli"},
      {"relative XDG_CONFIG_HOME, ignored", {"XDG_CONFIG_HOME=xdg", "HOME=" + home + "/h"}, home + "/h/.config/Zorvane/cli"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.cli + "/help.txt", c.name);
    invocation call = box.call({"help"}, outputTo::terminal);
    call.cwd = home;
    call.env = c.env;
    call.env.push_back("PWD=" + home);
    outcome r = runRelay(call);
    EXPECT_EQ(r.out, c.name);
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(RoadsTest, HelloFrameSizeLimit) {
  // The frame is measured with the placeholder token, before anything is
  // read: one byte over the limit fails on the command, help and summon
  // roads; exactly the limit passes (and finds no application here).
  constexpr size_t kLimit = 524288;
  std::string placeholder(64, '0');
  for (std::vector<std::string> lead : {std::vector<std::string>{"search"}, {"help"}}) {
    SCOPED_TRACE(lead[0]);
    std::vector<std::string> argv = lead;
    for (int i = 0; i < 5; ++i) argv.push_back(std::string(100000, 'a'));
    size_t size = hello(argv, false, false, placeholder).size() - 1;
    ASSERT_LT(size, kLimit);
    argv.back() += std::string(kLimit - size, 'b');
    ASSERT_EQ(hello(argv, false, false, placeholder).size() - 1, kLimit);

    std::vector<std::string> args = argv;
    args.push_back("--no-launch");
    outcome fits = runRelay(box.call(args));
    EXPECT_EQ(fits.status, lead[0] == "help" ? 0 : 3) << fits.err;

    args.back() = "b";
    args.push_back("--no-launch");
    expectReport(box.call(args), kArgumentTooLong);
  }
  // summon stays the summon road however often --json is repeated (each
  // adds 9 bytes to the frame); the relay copy has no application beside
  // it, so a missed check would show as another report.
  std::vector<std::string> args = {"summon"};
  size_t size = hello(args, false, false, placeholder).size() - 1;
  args.resize(args.size() + (kLimit - size) / 9 + 1, "--json");
  ASSERT_GT(hello(args, false, false, placeholder).size() - 1, kLimit);
  invocation c = box.call(args, outputTo::terminal);
  c.program = installRelay(box.home.path());
  outcome r = runRelay(c);
  EXPECT_EQ(r.err, kArgumentTooLong.json);
  EXPECT_EQ(r.status, 2);
}

TEST_F(RoadsTest, SummonWithNoLaunch) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"summon", "--no-launch"}, {"--no-launch", "summon"}}) {
    invocation c = box.call(args);
    c.program = installRelay(box.home.path() + "/" + args[0]);
    expectReport(c, kSummonWithNoLaunch);
  }
}

TEST_F(RoadsTest, NotRunning) {
  struct {
    const char* name;
    const char* endpoint;  // null: no endpoint.json
  } cases[] = {
      {"no endpoint.json", nullptr},
      {"no socket", R"({"pipe":"/nonexistent/app.sock","token":"t"})"},
      {"empty token", R"({"pipe":"/nonexistent/app.sock","token":""})"},
      {"not JSON", "pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((box.cli + "/endpoint.json").c_str());
    if (c.endpoint) writeFile(box.cli + "/endpoint.json", c.endpoint);
    expectReport(box.call({"search", "x", "--no-launch"}), kNotRunning);
  }
}

// A data folder so deep that its socket's path, 110 bytes, is longer than a
// socket address holds: reached all the same. Without /proc there is no way
// to it, and the relay says so as for an application that does not run.
TEST_F(RoadsTest, DeepDataFolder) {
  std::string deep = box.data.path() + "/";
  deep += std::string(110 - deep.size() - std::string("/cli/app.sock").size(), 'd');
  faultPeer peer(deep + "/cli/app.sock", answer({outFrame("reached\n"), exitFrame(0)}));
  ASSERT_TRUE(peer.listening());
  ASSERT_EQ(peer.socketPath().size(), 110u);
  writeFile(deep + "/cli/endpoint.json", peer.endpointJSON());
  invocation c = box.call({"search", "x", "--no-launch"});
  c.env[0] = "MUROX_CLI_USERDATA=" + deep;
  outcome r = runRelay(c);
  EXPECT_EQ(r.out, "reached\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

#if defined(__SANITIZE_ADDRESS__)
  SKIP_TEST("a relay built with AddressSanitizer writes warnings without /proc");
#endif
  std::vector<std::string> hideProc = {"--user", "--map-root-user", "--mount", "sh", "-c", "mount -t tmpfs none /proc"};
  if (!succeeds("/usr/bin/unshare", hideProc)) SKIP_TEST("/proc cannot be hidden here (unshare)");
  hideProc.back() += " && exec \"$0\" \"$@\"";
  hideProc.push_back(c.program);
  c.args.insert(c.args.begin(), hideProc.begin(), hideProc.end());
  c.program = "/usr/bin/unshare";
  expectReport(c, kNotRunning);
}

TEST_F(RoadsTest, CommandLineOffStopsTheCommandWithoutConnecting) {
  auto peer = serve(answer({exitFrame(0)}));
  writeFile(box.cli + "/state.json", R"({"enabled":false})");
  expectReport(box.call({"search", "x"}), kAccessDenied);
  // Help is then offline help, again without a connection.
  outcome help = runRelay(box.call({"--help"}, outputTo::terminal));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out,
            "Zorvane CLI. Enable it in Zorvane \xE2\x86\x92 Settings (Command line & AI agents), then run "
            "`zorvane --help`.\n");
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(peer->received().empty());
}

TEST_F(RoadsTest, SessionCopiesOutputAndSendsHello) {
  auto peer = serve(answer({outFrame("one\n"), errFrame("warn\n"), outFrame(""), "{\"t\":\"progress\"}\n",
                            outFrame("two \xC3\xA9\n"), exitFrame(0)}));
  std::vector<std::string> args = {"search", "--json", "-- x", "\xC3\xA9"};
  for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
    bool tty = out == outputTo::terminal;
    outcome r = runRelay(box.call(args, out));
    EXPECT_EQ(r.out, "one\ntwo \xC3\xA9\n");
    EXPECT_EQ(r.err, "warn\n");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines = peer->received().back();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], hello(args, tty));
  }
  EXPECT_EQ(hello({"a"}, true),
            "{\"t\":\"hello\",\"v\":1,\"token\":\"e2e-token\",\"argv\":[\"a\"],\"cwd\":\"" + box.data.path() +
                "\",\"stdinTty\":true,\"stdoutTty\":true,\"stderrTty\":false,\"noColor\":false}\n");
}

TEST_F(RoadsTest, WorkingFolderSentToTheApplication) {
  // PWD is kept when it names the working folder, also through a symbolic
  // link; otherwise the system's path of the folder goes.
  auto peer = serve(answer({exitFrame(0)}));
  std::string link = box.home.path() + "/link";
  std::filesystem::create_symlink(box.data.path(), link);
  struct {
    std::string pwd, cwd;
  } cases[] = {
      {link, link},
      {link + "/", link + "/"},
      {box.home.path(), box.data.path()},
      {"relative", box.data.path()},
  };
  for (const auto& c : cases) {
    invocation call = box.call({"info"});
    call.cwd = link;
    call.env.back() = "PWD=" + c.pwd;
    EXPECT_EQ(runRelay(call).status, 0);
    EXPECT_NE(peer->received().back().at(0).find(",\"cwd\":\"" + c.cwd + "\","), std::string::npos)
        << peer->received().back().at(0);
  }
}

TEST_F(RoadsTest, NoColorAndEmptyArgv) {
  auto peer = serve(answer({exitFrame(0)}));
  struct {
    const char* value;  // null: unset
    bool noColor;
  } cases[] = {{nullptr, false}, {"", false}, {"0", true}, {"1", true}};
  for (const auto& c : cases) {
    invocation call = box.call({});
    if (c.value) call.env.push_back(std::string("NO_COLOR=") + c.value);
    EXPECT_EQ(runRelay(call).status, 0);
    // No arguments asks the running application for help, with argv [].
    EXPECT_EQ(peer->received().back().at(0), hello({}, false, c.noColor)) << (c.value ? c.value : "unset");
  }
}

// The shell sees a code's low 8 bits, but never success for a code that is
// not 0.
TEST_F(RoadsTest, ExitStatusIsTheApplicationsCodeInItsLowEightBits) {
  struct {
    int64_t code;
    int status;
  } cases[] = {{0, 0}, {5, 5}, {255, 255}, {256, 1}, {512, 1}, {300, 44}, {-1, 255}, {-256, 1}};
  for (const auto& c : cases) {
    // What follows the exit frame is never read.
    auto peer = serve(answer({errFrame("failing\n"), exitFrame(c.code), "not json\n"}));
    outcome r = runRelay(box.call({"fail", std::to_string(c.code)}));
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.err, "failing\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RoadsTest, StandardInputFedOnRequest) {
  struct {
    const char* name;
    std::optional<std::string> input;
    std::vector<std::string> frames;
  } cases[] = {
      {"pipe", "abc", {"{\"d\":\"abc\",\"t\":\"in\"}\n", "{\"t\":\"in-end\"}\n"}},
      {"empty pipe", "", {"{\"t\":\"in-end\"}\n"}},
      {"null device", std::nullopt, {"{\"t\":\"in-end\"}\n"}},
      {"not UTF-8", std::string("a\xFF"), {"{\"d\":\"a\xEF\xBF\xBD\",\"t\":\"in\"}\n", "{\"t\":\"in-end\"}\n"}},
  };
  // Two requests: the second finds the input already at its end.
  auto peer = serve({readLine(), send(kStdinFrame), readInput(), send(kStdinFrame), readInput(),
                     send(outFrame("done\n")), send(exitFrame(0))});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invocation call = box.call({"upper"});
    call.input = c.input;
    outcome r = runRelay(call);
    EXPECT_EQ(r.out, "done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> expected = {peer->received().back().at(0)};
    expected.insert(expected.end(), c.frames.begin(), c.frames.end());
    expected.push_back("{\"t\":\"in-end\"}\n");
    EXPECT_EQ(peer->received().back(), expected);
  }
}

TEST_F(RoadsTest, StandardInputFromAFile) {
  auto peer = serve({readLine(), send(kStdinFrame), readInput(), send(exitFrame(0))});
  std::string input(100000, 'x');
  writeFile(box.home.path() + "/input", input);
  invocation call = box.call({"wc"});
  call.inputPath = box.home.path() + "/input";
  EXPECT_EQ(runRelay(call).status, 0);
  std::string sent;
  std::vector<std::string> lines = peer->received().back();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "{\"t\":\"in-end\"}\n");
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with("{\"d\":\"") && lines[i].ends_with("\",\"t\":\"in\"}\n")) << i;
    sent += lines[i].substr(6, lines[i].size() - 6 - 12);
  }
  EXPECT_EQ(sent.size(), input.size());
  EXPECT_TRUE(sent == input);
}

TEST_F(RoadsTest, StandardInputStopsAtTheLimit) {
  // One byte more than 12 MiB from a file: 256 full reads are sent, the
  // byte past the limit never is.
  auto peer = serve({readLine(), send(kStdinFrame), readInput(), send(exitFrame(0))});
  constexpr size_t kRead = 49152, kLimit = 12582912;
  writeFile(box.home.path() + "/input", std::string(kLimit + 1, 'x'));
  invocation call = box.call({"wc"});
  call.inputPath = box.home.path() + "/input";
  EXPECT_EQ(runRelay(call).status, 0);
  std::vector<std::string> lines = peer->received().back();
  ASSERT_EQ(lines.size(), 1 + kLimit / kRead + 1);
  std::string full = "{\"d\":\"" + std::string(kRead, 'x') + "\",\"t\":\"in\"}\n";
  for (size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i] == full) << i;
  EXPECT_EQ(lines.back(), "{\"t\":\"in-end\",\"truncated\":true}\n");
}

TEST_F(RoadsTest, OutputToAReaderThatHasGone) {
  // The broken-pipe signal keeps its default action on standard output.
  auto peer = serve(answer({outFrame("nobody reads this\n"), exitFrame(0)}));
  outcome r = runRelay(box.call({"echo"}, outputTo::brokenPipe));
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

TEST_F(RoadsTest, StandardInputThatCannotBeRead) {
  auto peer = serve({readLine(), send(kStdinFrame), hold()});
  invocation call = box.call({"upper"});
  call.inputPath = box.home.path();  // a folder: every read fails
  expectReport(call, stdinReadFailed("read /dev/stdin: Is a directory"));
}

TEST_F(RoadsTest, SendingFails) {
  // The application goes away while the relay's write waits for room: a
  // hello frame of half a megabyte, or more standard input than the socket
  // holds.
  auto peer = serve({pause(std::chrono::milliseconds(300))});
  std::vector<std::string> big = {"search"};
  for (int i = 0; i < 5; ++i) big.push_back(std::string(100000, 'a'));
  outcome r = runRelay(box.call(big));
  EXPECT_EQ(r.err, stopped("could not send the request").json);
  EXPECT_EQ(r.status, 3);

  peer.reset();
  peer = serve({readLine(), send(kStdinFrame), pause(std::chrono::milliseconds(300))});
  invocation call = box.call({"upper"}, outputTo::terminal);
  call.input = std::string(4 << 20, 'x');
  r = runRelay(call);
  EXPECT_EQ(r.err, stopped("could not send standard input").text);
  EXPECT_EQ(r.status, 3);
}

TEST_F(RoadsTest, JSONFlagOnATerminal) {
  outcome r = runRelay(box.call({"search", "--json", "--no-launch"}, outputTo::terminal));
  EXPECT_EQ(r.err, kNotRunning.json);
  EXPECT_EQ(r.status, 3);
}

TEST_F(RoadsTest, LineThatIsNotJSON) {
  // The JSON reader's own wording follows "bad frame: ".
  auto peer = serve(answer({"not json\n"}));
  outcome r = runRelay(box.call({"search"}, outputTo::terminal));
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.starts_with(stopped("").text + "reason: bad frame: ")) << r.err;
}

TEST_F(RoadsTest, SilenceEndsInTheInactivityTimeout) {
  auto peer = serve({readLine(), send(outFrame("started\n")), hold()});
  invocation call = box.call({"sleep", "9"});
  call.env.push_back(kShortTimeout);
  for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
    call.out = out;
    outcome r = runRelay(call);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_EQ(r.err, out == outputTo::pipe ? stopped("").json : stopped("").text);
    EXPECT_EQ(r.status, 3);
  }
}

TEST_F(RoadsTest, EndsWhileTheConversationWaitsForInput) {
  // The conversation is blocked reading a standard input that never ends;
  // the inactivity timeout ends the process all the same.
  auto peer = serve({readLine(), send(kStdinFrame), hold()});
  invocation call = box.call({"upper"}, outputTo::terminal);
  call.env.push_back(kShortTimeout);
  call.input = "some";
  call.inputStaysOpen = true;
  outcome r = runRelay(call);
  EXPECT_EQ(r.err, stopped("").text);
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(r.timedOut);
}

TEST_F(RoadsTest, SummonOnlyAsTheSoleWord) {
  // Anything more makes it a command for the application.
  auto peer = serve(answer({exitFrame(9)}));
  for (std::vector<std::string> args : {std::vector<std::string>{"summon", "extra"}, {"--", "summon"}}) {
    EXPECT_EQ(runRelay(box.call(args)).status, 9);
    EXPECT_EQ(peer->received().back().at(0), hello(args, false));
  }
}

TEST_F(RoadsTest, HelpAskedOfTheRunningApplication) {
  auto peer = serve(answer({outFrame("usage: search TEXT\n"), exitFrame(0)}));
  for (std::vector<std::string> args :
       {std::vector<std::string>{"search", "--help"}, {"help", "search"}, {"summon", "-h"}}) {
    outcome r = runRelay(box.call(args, outputTo::terminal));
    EXPECT_EQ(r.out, "usage: search TEXT\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(peer->received().back().at(0), hello(args, true));
  }
}

TEST_F(RoadsTest, OfflineHelp) {
  const std::string fallback =
      "Zorvane CLI. Enable it in Zorvane \xE2\x86\x92 Settings (Command line & AI agents), then run "
      "`zorvane --help`.\n";
  const std::string fallbackJSON =
      "{\"help\":\"Zorvane CLI. Enable it in Zorvane \\u2192 Settings (Command line & AI agents), then run "
      "`zorvane --help`.\"}\n";
  const std::string warning =
      "Help for 'find' is not available while Zorvane is unreachable; showing general help. Start Zorvane (or run "
      "outside the sandbox) and retry.";
  struct {
    const char* name;
    std::vector<std::string> args;
    const char* helpTxt;   // null: none
    const char* helpJSON;  // null: none
    std::string text, textErr, json, jsonErr;
  } cases[] = {
      {"fallback", {}, nullptr, nullptr, fallback, "", fallbackJSON, ""},
      {"empty help.txt", {"--help"}, "", nullptr, fallback, "", fallbackJSON, ""},
      {"help.txt", {"help"}, "line 1\nline 2\n", nullptr, "line 1\nline 2\n", "", "{\"help\":\"line 1\\nline 2\"}\n",
       ""},
      {"help.txt without line feed", {"-h"}, "just this", nullptr, "just this", "", "{\"help\":\"just this\"}\n", ""},
      {"cached", {"help", "find"}, "general\n", R"({"find":"Find entries."})", "Find entries.\n", "",
       "{\"help\":\"Find entries.\"}\n", ""},
      {"cached with line feed", {"find", "--help"}, "general\n", R"({"find":"Find\n"})", "Find\n\n", "",
       "{\"help\":\"Find\\n\"}\n", ""},
      {"no such command", {"help", "find"}, "general\n", R"({"Find":"Find entries."})", "general\n",
       warning + "\n", "{\"help\":\"general\"}\n", "{\"warning\":\"" + warning + "\"}\n"},
      {"a number in help.json", {"help", "find"}, nullptr, R"({"find":"x","n":1})", fallback, warning + "\n",
       fallbackJSON, "{\"warning\":\"" + warning + "\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((box.cli + "/help.txt").c_str());
    ::unlink((box.cli + "/help.json").c_str());
    if (c.helpTxt) writeFile(box.cli + "/help.txt", c.helpTxt);
    if (c.helpJSON) writeFile(box.cli + "/help.json", c.helpJSON);
    outcome text = runRelay(box.call(c.args, outputTo::terminal));
    EXPECT_EQ(text.out, c.text);
    EXPECT_EQ(text.err, c.textErr);
    EXPECT_EQ(text.status, 0);
    outcome json = runRelay(box.call(c.args));
    EXPECT_EQ(json.out, c.json);
    EXPECT_EQ(json.err, c.jsonErr);
    EXPECT_EQ(json.status, 0);
  }
}

TEST_F(RoadsTest, OfflineHelpWhenNoConnectionCanBeMade) {
  // A stale endpoint: the help road never launches; --no-launch changes nothing.
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/gone.sock","token":"t"})");
  writeFile(box.cli + "/help.txt", "general\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"help"}, {"--no-launch", "--help"}}) {
    invocation c = box.call(args, outputTo::null);
    c.program = installRelay(box.home.path() + "/" + args[0]);
    outcome r = runRelay(c);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  // Standard output on the null device counts as a terminal: text mode.
  outcome r = runRelay(box.call({"help", "find"}, outputTo::null));
  EXPECT_TRUE(r.err.starts_with("Help for 'find'")) << r.err;
}

}  // namespace
}  // namespace zorvane::e2e
