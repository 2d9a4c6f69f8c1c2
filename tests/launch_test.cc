// Starting the application: summon, the default launch plan, the plan that
// state.json offers, and the wait for the started application, with a probe
// in the application's place that records how it was started.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "fault_peer.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

const std::string kProbeDir = std::filesystem::path(LAUNCH_PROBE).parent_path().string();

// What the probe records when started with `args` in `dir`: a session of
// its own, the null device on its standard streams, nothing else open.
std::string startedWith(const std::vector<std::string>& args, const std::string& dir) {
  std::string facts;
  for (const std::string& a : args) facts += "arg: " + a + "\n";
  return facts + "cwd: " + dir + "\nPWD: " + dir +
         "\nsession leader: yes\nfd 0: /dev/null\nfd 1: /dev/null\nfd 2: /dev/null\nother fds: \n";
}

std::string launchEntry(const std::string& exe, const std::string& args) {
  return R"({"enabled":true,"launch":{"exe":")" + exe + R"(","args":)" + args + "}}";
}

struct LaunchTest : testing::Test {
  sandbox box;
  tempFolder place;  // the relay copy, the application beside it, the probe's files
  std::string relay = installRelay(place.path());
  std::string appDir = place.path() + "/app";
  std::string record = place.path() + "/record";

  // Puts the probe where the default launch plan looks for the application.
  void installProbe() { std::filesystem::create_symlink(LAUNCH_PROBE, appDir + "/Zorvane"); }

  invocation call(std::vector<std::string> args, outputTo out = outputTo::pipe) {
    invocation c = box.call(std::move(args), out);
    c.program = relay;
    c.env.push_back("ZORVANE_PROBE_RECORD=" + record);
    return c;
  }

  // The probe, once started, publishes `bytes` as the CLI folder's `name`.
  void publishOnStart(invocation& c, const std::string& name, const std::string& bytes) {
    writeFile(place.path() + "/staged", bytes);
    c.env.push_back("ZORVANE_PROBE_FROM=" + place.path() + "/staged");
    c.env.push_back("ZORVANE_PROBE_TO=" + box.cli + "/" + name);
  }

  // What the probe recorded, waiting for it; each start records afresh.
  std::string recorded() {
    if (!waitForFile(record)) return "not started";
    std::string facts = readFile(record);
    ::unlink(record.c_str());
    return facts;
  }
};

TEST_F(LaunchTest, SummonStartsTheDefaultPlan) {
  installProbe();
  // The state's "off" does not stop summon.
  for (const char* state : {"", R"({"enabled":false})"}) {
    writeFile(box.cli + "/state.json", state);
    for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
      outcome r = runRelay(call({"summon"}, out));
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(recorded(), startedWith({"--summon"}, appDir));
    }
  }
}

TEST_F(LaunchTest, DefaultPlanFromTheRelaysResolvedPath) {
  // Run through a symbolic link elsewhere, the relay still finds the
  // application beside its real file.
  installProbe();
  std::string link = box.home.path() + "/bin/zorvane";
  std::filesystem::create_directories(box.home.path() + "/bin");
  std::filesystem::create_symlink(relay, link);
  invocation c = call({"summon"});
  c.program = link;
  EXPECT_EQ(runRelay(c).status, 0);
  EXPECT_EQ(recorded(), startedWith({"--summon"}, appDir));
}

TEST_F(LaunchTest, SummonTakesTheStatePlanOnlyWhenItsPathsExist) {
  installProbe();
  struct {
    const char* name;
    std::string state;
    std::string facts;
  } cases[] = {
      {"state plan", launchEntry(LAUNCH_PROBE, R"(["--cli-launch","x y","-g","--cli-launch"])"),
       startedWith({"--summon", "x y", "-g", "--summon"}, kProbeDir)},
      {"flag appended", launchEntry(LAUNCH_PROBE, R"(["relative/missing"])"),
       startedWith({"relative/missing", "--summon"}, kProbeDir)},
      {"missing program", launchEntry("/nonexistent/app", "[]"), startedWith({"--summon"}, appDir)},
      {"missing absolute argument", launchEntry(LAUNCH_PROBE, R"(["/nonexistent/file"])"),
       startedWith({"--summon"}, appDir)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(box.cli + "/state.json", c.state);
    EXPECT_EQ(runRelay(call({"summon"})).status, 0);
    EXPECT_EQ(recorded(), c.facts);
  }
}

TEST_F(LaunchTest, SummonCouldNotStart) {
  expectReport(call({"summon"}), kCouldNotStart);
}

TEST_F(LaunchTest, CommandStartsTheDefaultPlanAndWaitsForTheEndpoint) {
  installProbe();
  faultPeer peer(box.cli + "/app.sock", answer({outFrame("hi\n"), exitFrame(0)}));
  invocation c = call({"echo", "hi"}, outputTo::terminal);
  publishOnStart(c, "endpoint.json", peer.endpointJSON());
  outcome r = runRelay(c);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(recorded(), startedWith({"--cli-launch"}, appDir));
  // The next command finds the application running and starts nothing.
  r = runRelay(c);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(peer.received().size(), 2u);
}

TEST_F(LaunchTest, CommandStartsTheStatePlanAsStored) {
  faultPeer peer(box.cli + "/app.sock", answer({exitFrame(0)}));
  // A probe in the home folder, which a PATH of ":" names twice.
  std::filesystem::create_symlink(LAUNCH_PROBE, box.home.path() + "/home_probe");
  std::string path = "PATH=" + kProbeDir + ":/usr/bin:/bin", home = "HOME=" + box.home.path();
  struct {
    const char* name;
    std::string exe, args;
    std::string facts;
    std::string path, home;
  } cases[] = {
      {"arguments kept", LAUNCH_PROBE, R"(["one","two words",""])", startedWith({"one", "two words", ""}, kProbeDir),
       path, home},
      {"no arguments", LAUNCH_PROBE, "null", startedWith({}, kProbeDir), path, home},
      // A program without "/" is looked up in PATH and runs in the home folder.
      {"found in PATH", "launch_probe", R"(["--cli-launch"])", startedWith({"--cli-launch"}, box.home.path()), path,
       home},
      {"found in the folder that an empty element of PATH names", "home_probe", "[]",
       startedWith({}, box.home.path()), "PATH=:", home},
      // PWD is the clean path of the folder.
      {"home with a trailing slash", "launch_probe", "[]", startedWith({}, box.home.path()), path, home + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(box.cli + "/state.json", launchEntry(c.exe, c.args));
    ::unlink((box.cli + "/endpoint.json").c_str());
    invocation call = this->call({"search"});
    call.env[1] = c.home;
    call.env[2] = c.path;
    publishOnStart(call, "endpoint.json", peer.endpointJSON());
    outcome r = runRelay(call);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(recorded(), c.facts);
  }
}

TEST_F(LaunchTest, CommandCouldNotStart) {
  installProbe();  // the default plan would work: the state's plan replaces it untested
  // Programs that exist where a search without PATH might look: in /usr/bin,
  // and in the home folder, which is the working folder of a bare name.
  std::filesystem::create_symlink(LAUNCH_PROBE, box.home.path() + "/home_probe");
  struct {
    const char* exe;
    std::optional<std::string> path;  // none: PATH unset
  } cases[] = {
      {"/nonexistent/app", "PATH=/usr/bin:/bin"},
      {"no-such-program-anywhere", "PATH=/usr/bin:/bin"},
      // Neither an unset nor an empty PATH names any folder to search.
      {"true", std::nullopt},
      {"home_probe", "PATH="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " with " + c.path.value_or("PATH unset"));
    writeFile(box.cli + "/state.json", launchEntry(c.exe, "[]"));
    invocation command = call({"search"});
    if (c.path) command.env[2] = *c.path;
    else command.env.erase(command.env.begin() + 2);
    expectReport(command, kCouldNotStart);
  }
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(LaunchTest, ARelativeDataFolderIsGivenToTheApplicationAbsolute) {
  // The application runs in its own folder, where the relative path would
  // name another data folder.
  installProbe();
  faultPeer peer(box.cli + "/app.sock", answer({outFrame("hi\n"), exitFrame(0)}));
  std::filesystem::path data = box.data.path();
  invocation c = call({"search"});
  c.cwd = data.parent_path().string();
  c.env[0] = "MUROX_CLI_USERDATA=" + data.filename().string();
  c.env[3] = "PWD=" + c.cwd;
  std::string environ = place.path() + "/environ";
  c.env.push_back("ZORVANE_PROBE_ENVIRON=" + environ);
  publishOnStart(c, "endpoint.json", peer.endpointJSON());
  outcome r = runRelay(c);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(recorded(), startedWith({"--cli-launch"}, appDir));
  ASSERT_TRUE(waitForFile(environ));
  EXPECT_NE(("\n" + readFile(environ)).find("\nMUROX_CLI_USERDATA=" + data.string() + "\n"), std::string::npos)
      << readFile(environ);
}

TEST_F(LaunchTest, CommandLineTurnedOffWhileWaiting) {
  faultPeer peer(box.cli + "/app.sock", answer({exitFrame(0)}));
  for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
    writeFile(box.cli + "/state.json", launchEntry(LAUNCH_PROBE, "[]"));
    invocation c = call({"search"}, out);
    publishOnStart(c, "state.json", R"({"enabled":false})");
    outcome r = runRelay(c);
    EXPECT_EQ(r.err, out == outputTo::pipe ? kAccessDenied.json : kAccessDenied.text);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(recorded(), startedWith({}, kProbeDir));
  }
  EXPECT_TRUE(peer.received().empty());
}

TEST_F(LaunchTest, DidNotStartWithinTwentySeconds) {
  writeFile(box.cli + "/state.json", launchEntry(LAUNCH_PROBE, "[]"));
  outcome r = runRelay(call({"search"}));
  EXPECT_EQ(r.err, kDidNotStart.json);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(recorded(), startedWith({}, kProbeDir));
}

// The demo applications serving `dataFolder`. They run detached, so they
// are found by the data folder in their environment, and by the demo's
// executable mapped in their memory: their program, or under the user-mode
// emulator the program that the emulator (their program then) loaded.
std::vector<pid_t> applicationsServing(const std::string& dataFolder) {
  std::vector<pid_t> found;
  std::string app = " " + std::filesystem::canonical(ZORVANE_APP).string() + "\n";
  std::string entry = std::string("MUROX_CLI_USERDATA=") + dataFolder;
  entry.push_back('\0');
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0 || readFile(e.path() / "maps").find(app) == std::string::npos) continue;
    std::string env = '\0' + readFile(e.path() / "environ");
    if (env.find('\0' + entry) != std::string::npos) found.push_back(pid);
  }
  return found;
}

struct stopApplications {
  const std::string& dataFolder;
  ~stopApplications() {
    for (pid_t pid : applicationsServing(dataFolder)) ::kill(pid, SIGTERM);
  }
};

TEST_F(LaunchTest, DemoApplicationThroughTheDefaultPlan) {
  // The build lays the demo out where the relay's default plan looks.
  stopApplications stop{box.data.path()};
  outcome r = runRelay(box.call({"echo", "Hello", "from", "Zorvane"}, outputTo::terminal));
  EXPECT_EQ(r.out, "Hello from Zorvane\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(applicationsServing(box.data.path()).size(), 1u);

  invocation c = box.call({"upper"});
  c.input = "some text";
  r = runRelay(c);
  EXPECT_EQ(r.out, "SOME TEXT");
  EXPECT_EQ(r.status, 0);
  r = runRelay(box.call({"fail", "300", "no such entry"}));
  EXPECT_EQ(r.err, "no such entry\n");
  EXPECT_EQ(r.status, 44);
  r = runRelay(box.call({"fail", "-1"}));
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(applicationsServing(box.data.path()).size(), 1u);
}

}  // namespace
}  // namespace zorvane::e2e
