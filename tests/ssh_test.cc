// Another machine over SSH: tools/zorvane-ssh forwards the demo
// application's socket through a real OpenSSH server on 127.0.0.1, with its
// own configuration and keys, into a second data folder that stands for the
// remote machine's; the relay there reaches the application through it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "demo_app.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

constexpr char kSshd[] = "/usr/sbin/sshd";

// A port on 127.0.0.1 that nothing listened on a moment ago.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0
                 ? ntohs(sa.sin_port)
                 : 0;
  ::close(fd);
  return port;
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return connected;
}

// An OpenSSH server on 127.0.0.1 that lets this process's user in with a
// key of its own, started in the foreground and stopped by its pid. Its
// sessions have `home` as HOME, and take XDG_CONFIG_HOME from the client.
class sshServer {
 public:
  explicit sshServer(const std::string& home) {
    for (auto missing : {missingTool(kSshd, "openssh-server"), missingTool("/usr/bin/ssh", "openssh-client")}) {
      if (missing) {
        failure = *missing;
        return;
      }
    }
    if (!succeeds("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", at("host_key")}) ||
        !succeeds("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", at("client_key")})) {
      failure = "ssh-keygen could not make the keys";
      return;
    }
    std::filesystem::copy_file(at("client_key.pub"), at("authorized_keys"));
    // The privilege separation folder that the system's service would make.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);
    port_ = freePort();
    writeFile(at("sshd_config"), "ListenAddress 127.0.0.1:" + std::to_string(port_) + "\nHostKey " + at("host_key") +
                                     "\nAuthorizedKeysFile " + at("authorized_keys") +
                                     "\nPidFile none\nUsePAM no\nStrictModes no\nPasswordAuthentication no\n"
                                     "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
                                     "StreamLocalBindUnlink yes\nSetEnv HOME=" + home +
                                     "\nAcceptEnv XDG_CONFIG_HOME\n");
    start();
  }
  ~sshServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  sshServer(const sshServer&) = delete;
  sshServer& operator=(const sshServer&) = delete;

  std::string failure;  // why the server could not run; empty once it does

  std::string destination() const {
    passwd* me = ::getpwuid(::getuid());
    return std::string(me ? me->pw_name : "root") + "@127.0.0.1";
  }
  std::vector<std::string> clientOptions() const {
    return {"-F", "/dev/null",
            "-p", std::to_string(port_),
            "-i", at("client_key"),
            "-o", "IdentitiesOnly=yes",
            "-o", "BatchMode=yes",
            "-o", "UserKnownHostsFile=" + at("known_hosts"),
            "-o", "StrictHostKeyChecking=accept-new",
            "-o", "LogLevel=ERROR",
            "-o", "ServerAliveInterval 30"};  // a word that must be quoted for a shell
  }

 private:
  std::string at(const std::string& name) const { return dir_.path() + "/" + name; }

  void start() {
    std::vector<std::string> texts = {kSshd, "-D", "-e", "-f", at("sshd_config")};
    std::vector<char*> argv = cArray(texts);
    std::string log = at("log");
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR), err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (null < 0 || err < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      ::close_range(3, ~0U, 0);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      if (accepts(port_)) return;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    failure = "sshd did not start: " + readFile(log);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  tempFolder dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A socket bound at `path`, or -1.
int boundSocket(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  path.copy(sa.sun_path, sizeof sa.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A socket file at `path` that nothing listens on, as a process that ended
// without removing it leaves.
void leaveSocket(const std::string& path) { ::close(boundSocket(path)); }

// A listening socket at `path` that belongs to another user, as one that
// user made there first: it counts the connections it receives and closes
// each at once.
class squatter {
 public:
  squatter(const std::string& path, uid_t owner) : path_(path) {
    fd_ = boundSocket(path);
    listening = fd_ >= 0 && ::listen(fd_, 16) == 0 && ::chmod(path.c_str(), 0777) == 0 &&
                ::lchown(path.c_str(), owner, owner) == 0;
    if (listening) thread_ = std::thread([this] { serve(); });
  }
  ~squatter() {
    ::shutdown(fd_, SHUT_RDWR);  // ends the accept
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  squatter(const squatter&) = delete;
  squatter& operator=(const squatter&) = delete;

  bool listening = false;
  std::atomic<int> connections{0};

 private:
  void serve() {
    for (;;) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0 && errno == EINTR) continue;
      if (client < 0) return;
      ++connections;
      ::close(client);
    }
  }

  std::string path_;
  int fd_ = -1;
  std::thread thread_;
};

// Another local user, for the files and sockets that another user could make.
constexpr uid_t kAnotherUser = 65534;

// What a folder holds, by name.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.insert(e.path().filename());
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct SshTest : testing::Test {
  sandbox local;   // the application's machine
  tempFolder far;  // the other machine's home
  std::string farData = far.path() + "/data";
  sshServer server{far.path()};
  bool loggedIn = false;  // the server was reached: a forward may be up

  void SetUp() override {
    if (!server.failure.empty()) SKIP_TEST(server.failure);
    std::vector<std::string> login = server.clientOptions();
    login.insert(login.end(), {server.destination(), "true"});
    if (!succeeds("/usr/bin/ssh", login)) SKIP_TEST("cannot log in to sshd as " << server.destination());
    loggedIn = true;
  }
  void TearDown() override {
    if (loggedIn) forward({"--stop"});
  }

  // The environment of the application's machine, with the script's folder
  // on the PATH.
  std::vector<std::string> localEnv() const {
    return {"MUROX_CLI_USERDATA=" + local.data.path(), "HOME=" + local.home.path(),
            "PATH=" + std::filesystem::path(ZORVANE_SSH).parent_path().string() + ":/usr/bin:/bin"};
  }

  // tools/zorvane-ssh with `flags`, the folder of the other machine, the
  // server and its options, run on the application's machine.
  outcome forward(std::vector<std::string> flags) { return forwardTo(farData, std::move(flags)); }

  // The same with `--remote-data folder` (none when it is empty), then
  // `sshOptions` after the server's, in the environment `env`.
  outcome forwardTo(const std::string& folder, std::vector<std::string> flags,
                    const std::vector<std::string>& sshOptions = {}, std::vector<std::string> env = {}) {
    if (!folder.empty()) flags.insert(flags.end(), {"--remote-data", folder});
    flags.push_back(server.destination());
    for (const std::string& o : server.clientOptions()) flags.push_back(o);
    flags.insert(flags.end(), sshOptions.begin(), sshOptions.end());
    return script(ZORVANE_SSH, flags, env.empty() ? localEnv() : std::move(env));
  }

  // `program` with exactly `args` on the application's machine.
  outcome script(const std::string& program, std::vector<std::string> args, std::vector<std::string> env = {}) {
    invocation c = local.call({});
    c.program = program;
    c.args = std::move(args);
    c.env = env.empty() ? localEnv() : std::move(env);
    return runRelay(c);
  }

  // The relay on the other machine, with `data` as its data folder.
  invocation relay(std::vector<std::string> args, outputTo out = outputTo::terminal) const {
    return relayIn(farData, std::move(args), out);
  }
  invocation relayIn(const std::string& data, std::vector<std::string> args,
                     outputTo out = outputTo::terminal) const {
    invocation c = local.call(std::move(args), out);
    c.cwd = far.path();
    c.env = {"MUROX_CLI_USERDATA=" + data, "HOME=" + far.path(), "PATH=/usr/bin:/bin", "PWD=" + far.path()};
    return c;
  }

  void expectOutput(invocation c, const std::string& out, int status, const std::string& err = "") {
    outcome r = runRelay(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
  }

  // The demo application, running on the application's machine.
  std::unique_ptr<demoApp> startApplication() {
    auto app = std::make_unique<demoApp>(local);
    EXPECT_TRUE(waitForFile(local.cli + "/endpoint.json"));
    return app;
  }
};

TEST_F(SshTest, ForwardedApplication) {
  auto app = std::make_unique<demoApp>(local);
  ASSERT_TRUE(waitForFile(local.cli + "/endpoint.json"));
  outcome set = forward({});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out.substr(0, set.out.find('\n')),
            "Zorvane is reachable from " + server.destination() + " through " + farData + "/cli/forward.sock.");
  // What the relay there reads: no launch entry, in private folders that
  // the script made.
  EXPECT_EQ(readFile(farData + "/cli/state.json"), "{\"enabled\":true,\"version\":\"4.0.0-demo\"}\n");
  EXPECT_EQ(modeOf(farData), 0700u);
  EXPECT_EQ(modeOf(farData + "/cli"), 0700u);

  expectOutput(relay({"--no-launch", "echo", "Hello", "from", "afar"}), "Hello from afar\n", 0);
  invocation upper = relay({"--no-launch", "upper"});
  upper.input = "some text";
  expectOutput(upper, "SOME TEXT", 0);
  expectOutput(relay({"--no-launch", "fail", "300", "no such entry"}), "", 44, "no such entry\n");
  expectOutput(relay({"--no-launch", "--json", "echo", "x"}, outputTo::pipe), "x\n", 0);
  outcome help = runRelay(relay({"--no-launch", "help", "echo"}));
  EXPECT_TRUE(help.out.starts_with("Usage: zorvane echo")) << help.out;
  expectOutput(relay({"--version"}), "zorvane 4.0.0 (Zorvane 4.0.0-demo)\n", 0);

  // A restarted application has a new token: the old one is refused until
  // the set-up runs again.
  app.reset();
  app = std::make_unique<demoApp>(local);
  ASSERT_TRUE(waitForFile(local.cli + "/endpoint.json"));
  expectOutput(relay({"--no-launch", "echo", "x"}), "", 77, "invalid token\n");
  ASSERT_EQ(forward({}).status, 0);
  expectOutput(relay({"--no-launch", "echo", "again"}), "again\n", 0);

  // The forward is up, the application is not: the connection ends at once,
  // closed or reset before or after the request went.
  app->stop();
  outcome down = runRelay(relay({"--no-launch", "echo", "x"}, outputTo::pipe));
  std::string withoutReason = stopped("").json;
  withoutReason.resize(withoutReason.size() - std::string("}}\n").size());
  EXPECT_TRUE(down.err.starts_with(withoutReason + ",\"details\":{\"reason\":")) << down.err;
  EXPECT_EQ(down.status, 3);

  // Stopped, the forward leaves no endpoint: not running, and help from the
  // copied files.
  ASSERT_EQ(forward({"--stop"}).status, 0);
  expectReport(relay({"--no-launch", "echo", "x"}), kNotRunning);
  help = runRelay(relay({"help", "echo"}));
  EXPECT_TRUE(help.out.starts_with("Usage: zorvane echo")) << help.out;
  EXPECT_EQ(help.status, 0);
}

// --stop removes the endpoint and the socket of its own forward, and
// nothing of an application of the other machine; the command it suggests
// reaches the host with the same options.
TEST_F(SshTest, StopTakesOnlyItsOwn) {
  auto app = std::make_unique<demoApp>(local);
  ASSERT_TRUE(waitForFile(local.cli + "/endpoint.json"));
  outcome set = forward({});
  ASSERT_EQ(set.status, 0) << set.err;
  std::string farCli = farData + "/cli";
  std::string controls = local.home.path() + "/.ssh/zorvane-ssh";
  std::set<std::string> control = namesIn(controls);
  ASSERT_EQ(control.size(), 1u);
  std::string line = set.out.substr(set.out.rfind('\n', set.out.size() - 2) + 1);
  ASSERT_TRUE(line.starts_with("Stop with: zorvane-ssh --stop --remote-data ")) << line;
  EXPECT_NE(line.find(" -o 'ServerAliveInterval 30'\n"), std::string::npos) << line;
  outcome stop = script("/bin/sh", {"-c", line.substr(std::string("Stop with: ").size())});
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "Zorvane is no longer reachable from " + server.destination() + " through " + farCli +
                          "/forward.sock.\n");
  EXPECT_FALSE(std::filesystem::exists(farCli + "/endpoint.json"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(farCli + "/forward.sock")));
  expectReport(relay({"--no-launch", "echo", "x"}), kNotRunning);

  // A control socket that its connection left behind (at a reboot) is
  // removed without a word from ssh.
  leaveSocket(controls + "/" + *control.begin());
  outcome again = forward({"--stop"});
  EXPECT_EQ(namesIn(controls), std::set<std::string>{});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "zorvane-ssh: nothing of its own to remove in " + farCli + " on " + server.destination() + "\n");

  // An application of that machine's own, also one whose socket is called
  // forward.sock in another folder: neither the set-up nor the stop takes it.
  for (const std::string& pipe : {farCli + "/app.sock", far.path() + "/forward.sock"}) {
    SCOPED_TRACE(pipe);
    std::string endpoint = R"({"pipe":")" + pipe + R"(","token":"t"})";
    writeFile(farCli + "/endpoint.json", endpoint);
    outcome foreign = forward({"--stop"});
    EXPECT_EQ(foreign.status, 0);
    EXPECT_EQ(foreign.err, "zorvane-ssh: " + farCli + " on " + server.destination() +
                               " is in use by a Zorvane of its own; left as it is\n");
    EXPECT_EQ(readFile(farCli + "/endpoint.json"), endpoint);
    outcome refused = forward({});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find(farCli + " is in use by a Zorvane of its own"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(farCli + "/endpoint.json"), endpoint);
  }
}

TEST_F(SshTest, WhatCannotBeDoneIsRefused) {
  auto app = startApplication();
  // A folder that a remote shell could read otherwise than as written, or
  // that endpoint.json would hold unescaped.
  for (const char* name : {"it's", "back\\slash", "a \"quote\"", "new\nline", "tab\there"}) {
    std::string folder = far.path() + "/" + name;
    SCOPED_TRACE(folder);
    outcome r = forwardTo(folder, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorvane-ssh: the folder must not contain a quote, a backslash or a control character\n");
    EXPECT_EQ(namesIn(far.path()), std::set<std::string>{});
  }
  // A host that cannot be reached: the stop did not happen.
  std::vector<std::string> args = {"--stop", "--remote-data", farData, server.destination()};
  std::vector<std::string> options = server.clientOptions();
  *(std::find(options.begin(), options.end(), "-p") + 1) = std::to_string(freePort());
  args.insert(args.end(), options.begin(), options.end());
  outcome r = script(ZORVANE_SSH, args);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(r.err.ends_with("zorvane-ssh: could not stop: " + server.destination() + " could not be reached\n"))
      << r.err;
}

// ssh talks to whatever answers at a control path and hands it each step's
// standard input, the token among them: the control socket must lie where
// no other user can put one first.
TEST_F(SshTest, TheControlSocketIsOnlyEverThisUsers) {
  if (::geteuid() != 0) SKIP_TEST("needs root, to make files that belong to another user (nobody)");
  auto app = startApplication();

  // The name that a shared temporary folder would give it, taken first by
  // another user.
  invocation config = local.call({});
  config.program = "/usr/bin/ssh";
  config.args = {"-G", "-o", "ControlPath=/tmp/zorvane-ssh-" + std::to_string(::getuid()) + "-%C"};
  for (const std::string& o : server.clientOptions()) config.args.push_back(o);
  config.args.push_back(server.destination());
  outcome shown = runRelay(config);
  std::size_t at = shown.out.find("\ncontrolpath ");
  ASSERT_NE(at, std::string::npos) << shown.err;
  at += std::string("\ncontrolpath ").size();
  squatter sharedPath(shown.out.substr(at, shown.out.find('\n', at) - at), kAnotherUser);
  ASSERT_TRUE(sharedPath.listening);
  outcome set = forward({});
  EXPECT_EQ(set.status, 0) << set.err;
  expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
  EXPECT_EQ(forward({"--stop"}).status, 0);
  EXPECT_EQ(sharedPath.connections, 0) << "a step went through another user's socket";

  // Where the control socket goes, and what is refused on the way.

  struct place {
    std::string name;
    std::function<void(const std::string& home, const std::string& runtime)> prepare;
    bool inRuntime;       // the control socket goes into XDG_RUNTIME_DIR
    std::string refusal;  // below the home; refused, else used
  };
  auto othersFolder = [](const std::string& path) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
    ::lchown(path.c_str(), kAnotherUser, kAnotherUser);
  };
  const std::vector<place> places = {
      {"this user's runtime folder", [](auto&, auto& runtime) { ::chmod(runtime.c_str(), 0700); }, true, ""},
      {"another user's runtime folder",
       [&](auto&, auto& runtime) {
         othersFolder(runtime + "/zorvane-ssh");
         ::lchown(runtime.c_str(), kAnotherUser, kAnotherUser);
         ::chmod(runtime.c_str(), 0700);
       },
       false, ""},
      {"a runtime folder that others may write to", [](auto&, auto& runtime) { ::chmod(runtime.c_str(), 01777); },
       false, ""},
      {"a folder of another user's in ~/.ssh",
       [&](auto& home, auto&) {
         std::filesystem::create_directory(home + "/.ssh");
         othersFolder(home + "/.ssh/zorvane-ssh");
       },
       false, "/.ssh/zorvane-ssh"},
      {"a link to another user's folder in ~/.ssh",
       [&](auto& home, auto&) {
         othersFolder(home + "/elsewhere");
         std::filesystem::create_directory(home + "/.ssh");
         std::filesystem::create_directory_symlink(home + "/elsewhere", home + "/.ssh/zorvane-ssh");
       },
       false, "/.ssh/zorvane-ssh"},
      {"a ~/.ssh that others may write to",
       [](auto& home, auto&) {
         std::filesystem::create_directory(home + "/.ssh");
         ::chmod((home + "/.ssh").c_str(), 01777);
       },
       false, "/.ssh"},
  };
  for (const place& p : places) {
    SCOPED_TRACE(p.name);
    tempFolder home, runtime;
    p.prepare(home.path(), runtime.path());
    std::set<std::string> runtimeBefore = namesIn(runtime.path()), homeBefore = namesIn(home.path() + "/.ssh");
    std::vector<std::string> env = localEnv();
    env[1] = "HOME=" + home.path();
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path());

    set = forwardTo(farData, {}, {}, env);
    if (!p.refusal.empty()) {
      EXPECT_EQ(set.status, 3);
      std::string folder = home.path() + p.refusal;
      EXPECT_TRUE(set.err.starts_with("zorvane-ssh: " + folder + " must be a folder of this user's")) << set.err;
      EXPECT_FALSE(std::filesystem::exists(farData + "/cli/endpoint.json")) << "the token left";
      EXPECT_EQ(namesIn(home.path() + "/.ssh"), homeBefore);
      EXPECT_EQ(forwardTo(farData, {"--stop"}, {}, env).status, 3);
      continue;
    }
    ASSERT_EQ(set.status, 0) << set.err;
    expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
    std::string controls = (p.inRuntime ? runtime.path() : home.path() + "/.ssh") + "/zorvane-ssh";
    EXPECT_EQ(modeOf(controls), 0700u);
    std::set<std::string> sockets = namesIn(controls);
    ASSERT_EQ(sockets.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_socket(controls + "/" + *sockets.begin()));
    if (!p.inRuntime) {
      EXPECT_EQ(namesIn(runtime.path()), runtimeBefore);
    }
    EXPECT_EQ(forwardTo(farData, {"--stop"}, {}, env).status, 0);
    EXPECT_EQ(namesIn(controls), std::set<std::string>{});
  }
  EXPECT_EQ(sharedPath.connections, 0) << "a step went through another user's socket";
}

// "Not running here" is said, with its status, whatever is missing.
TEST_F(SshTest, NotRunningHereIsSaid) {
  const std::string notRunning =
      "zorvane-ssh: Zorvane is not running here (no endpoint in " + local.cli + ")\n";
  outcome never = forward({});
  EXPECT_EQ(never.err, notRunning);
  EXPECT_EQ(never.status, 3);
  // An endpoint left by an application that was killed.
  writeFile(local.cli + "/endpoint.json", R"({"pipe":")" + local.cli + R"(/gone.sock","token":"t"})");
  outcome gone = forward({});
  EXPECT_EQ(gone.err, notRunning);
  EXPECT_EQ(gone.status, 3);
  EXPECT_FALSE(std::filesystem::exists(farData));

  // A running application without state.json: nothing to copy of it.
  std::filesystem::remove(local.cli + "/endpoint.json");
  auto app = startApplication();
  std::filesystem::remove(local.cli + "/state.json");
  outcome set = forward({});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_FALSE(std::filesystem::exists(farData + "/cli/state.json"));
  expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
}

// A folder with anything in it that the script did not make belongs to an
// application of that machine: refused, and left byte for byte as it was,
// by the set-up and by the stop.
TEST_F(SshTest, AnApplicationsOwnFolderIsLeftAsItIs) {
  auto app = startApplication();
  std::string farDefault = far.path() + "/.config/Zorvane/cli";
  struct appFiles {
    std::string name;
    std::string cli;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const std::string state = R"({"enabled":false,"version":"4.0.0","launch":{"path":"/opt/Zorvane/Zorvane"}})";
  const std::vector<appFiles> cases = {
      {"installed, not running, default folder",
       farDefault,
       {{"state.json", state}, {"help.txt", "help\n"}, {"help.json", "{}"}, {"app.lock", ""}}},
      {"state.json alone", farData + "/cli", {{"state.json", state}}},
      {"help.txt alone", farData + "/cli", {{"help.txt", "help\n"}}},
      {"the application's lock alone", farData + "/cli", {{"app.lock", ""}}},
      {"a file of the user's", farData + "/cli", {{"notes", "mine\n"}}},
  };
  for (const appFiles& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : c.files) writeFile(c.cli + "/" + name, bytes, 0600);
    std::string folder = c.cli == farDefault ? "" : farData;
    outcome refused = forwardTo(folder, {});
    EXPECT_EQ(refused.status, 3);
    EXPECT_NE(refused.err.find("zorvane-ssh: " + c.cli + " holds files that zorvane-ssh did not make: "),
              std::string::npos)
        << refused.err;
    outcome stop = forwardTo(folder, {"--stop"});
    EXPECT_EQ(stop.status, 0);
    EXPECT_EQ(stop.err, "zorvane-ssh: nothing of its own to remove in " + c.cli + " on " + server.destination() + "\n");
    EXPECT_EQ(namesIn(c.cli).size(), c.files.size());
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(readFile(c.cli + "/" + name), bytes) << name;
    std::filesystem::remove_all(c.cli);
  }

  // The script's own folder is its to set up again, until an application
  // there writes a file of its own into it.
  ASSERT_EQ(forward({}).status, 0);
  ASSERT_EQ(forward({"--stop"}).status, 0);
  outcome again = forward({});
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(forward({"--stop"}).status, 0);
  writeFile(farData + "/cli/state.json", state, 0600);
  outcome taken = forward({});
  EXPECT_EQ(taken.status, 3);
  EXPECT_NE(taken.err.find(" holds files that zorvane-ssh did not make: state.json;"), std::string::npos)
      << taken.err;
  EXPECT_EQ(readFile(farData + "/cli/state.json"), state);
}

// Each folder of a host has a connection of its own: setting up a second
// folder leaves the first reachable, and stopping one leaves the other.
TEST_F(SshTest, EachFolderHasAConnectionOfItsOwn) {
  auto app = startApplication();
  std::string second = far.path() + "/second";
  ASSERT_EQ(forward({}).status, 0);
  outcome set = forwardTo(second, {});
  ASSERT_EQ(set.status, 0) << set.err;
  expectOutput(relay({"--no-launch", "echo", "first"}), "first\n", 0);
  expectOutput(relayIn(second, {"--no-launch", "echo", "second"}), "second\n", 0);

  ASSERT_EQ(forward({"--stop"}).status, 0);
  expectReport(relay({"--no-launch", "echo", "x"}), kNotRunning);
  expectOutput(relayIn(second, {"--no-launch", "echo", "still"}), "still\n", 0);
  ASSERT_EQ(forwardTo(second, {"--stop"}).status, 0);
  expectReport(relayIn(second, {"--no-launch", "echo", "x"}), kNotRunning);
}

// Only the CLI folder is made private: a data folder that was there keeps its
// mode, a group-shared one or the home folder.
TEST_F(SshTest, AnExistingDataFolderKeepsItsMode) {
  auto app = startApplication();
  std::filesystem::create_directory(farData);
  ::chmod(farData.c_str(), 02775);
  ASSERT_EQ(forward({}).status, 0);
  EXPECT_EQ(modeOf(farData), 02775u);
  EXPECT_EQ(modeOf(farData + "/cli") & 0777, 0700u);
  expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
  ASSERT_EQ(forward({"--stop"}).status, 0);
  EXPECT_EQ(modeOf(farData), 02775u);
}

// A colon or a percent sign, which ssh's forward reads in its own way, is a
// folder like any other; a set-up that fails leaves nothing behind.
TEST_F(SshTest, AnyUsableFolderIsForwardedAndAFailureLeavesNothing) {
  auto app = startApplication();
  // A socket's path is bounded: the forward into a folder this deep fails.
  std::filesystem::create_directory(far.path() + "/there");
  std::string deep = far.path() + "/there/" + std::string(100, 'd') + "/data";
  outcome failed = forwardTo(deep, {});
  EXPECT_EQ(failed.status, 3);
  EXPECT_TRUE(failed.err.ends_with("zorvane-ssh: could not forward the socket to " + deep +
                                   "/cli/forward.sock on " + server.destination() + "\n"))
      << failed.err;
  EXPECT_EQ(namesIn(far.path() + "/there"), std::set<std::string>{});

  for (const std::string& folder : {far.path() + "/a:b", far.path() + "/100%d"}) {
    SCOPED_TRACE(folder);
    outcome set = forwardTo(folder, {});
    EXPECT_EQ(set.status, 0) << set.err;
    expectOutput(relayIn(folder, {"--no-launch", "echo", "reached"}), "reached\n", 0);
    EXPECT_EQ(forwardTo(folder, {"--stop"}).status, 0);
  }
}

// A relative XDG_CONFIG_HOME is ignored, here and there, as the base
// directory rules say: the configuration folder is then ~/.config.
TEST_F(SshTest, ARelativeXdgConfigHomeIsIgnored) {
  auto app = startApplication();
  tempFolder home;
  std::filesystem::create_directory(home.path() + "/.config");
  std::filesystem::create_directory_symlink(local.data.path(), home.path() + "/.config/Zorvane");
  std::vector<std::string> env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=rel",
                                  "PATH=" + std::filesystem::path(ZORVANE_SSH).parent_path().string() + ":/usr/bin:/bin"};
  const std::vector<std::string> remoteRelative = {"-o", "SetEnv=XDG_CONFIG_HOME=rel"};
  outcome set = forwardTo("", {}, remoteRelative, env);
  ASSERT_EQ(set.status, 0) << set.err;
  std::string farDefault = far.path() + "/.config/Zorvane";
  EXPECT_EQ(set.out.substr(0, set.out.find('\n')),
            "Zorvane is reachable from " + server.destination() + " through " + farDefault + "/cli/forward.sock.");
  expectOutput(relayIn(farDefault, {"--no-launch", "echo", "reached"}), "reached\n", 0);
  outcome stop = forwardTo("", {"--stop"}, remoteRelative, env);
  EXPECT_EQ(stop.status, 0) << stop.err;
  EXPECT_FALSE(std::filesystem::exists(farDefault + "/cli/endpoint.json"));
}

}  // namespace
}  // namespace zorvane::e2e
