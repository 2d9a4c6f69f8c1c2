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
#include <optional>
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

// The sockets a folder holds, by name.
std::set<std::string> socketsIn(const std::string& folder) {
  std::set<std::string> names;
  for (const std::string& name : namesIn(folder))
    if (std::filesystem::is_socket(std::filesystem::symlink_status(folder + "/" + name))) names.insert(name);
  return names;
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Waits, up to a generous bound (30 seconds), for `done` to hold.
bool eventually(const std::function<bool()>& done) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(5)))
    if (done()) return true;
  return done();
}

// How many processes have `text` in their command line: a connection's ssh
// names its control socket there.
int processesMentioning(const std::string& text) {
  int found = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string pid = e.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(::getpid())) continue;
    if (readFile(e.path().string() + "/cmdline").find(text) != std::string::npos) ++found;
  }
  return found;
}

// A program run as a shell runs a command in the background: a process
// group of its own (which a terminal's Ctrl-C reaches whole), standard
// input on the null device, standard error kept.
class backgroundRun {
 public:
  backgroundRun(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
    args.insert(args.begin(), program);
    std::vector<char*> argv = cArray(args), envp = cArray(env);
    std::string err = dir_.path() + "/err";
    pid_ = ::fork();
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR), out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (::setpgid(0, 0) != 0 || null < 0 || out < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
          ::dup2(out, 2) < 0)
        ::_exit(126);
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~backgroundRun() {
    if (status_) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  backgroundRun(const backgroundRun&) = delete;
  backgroundRun& operator=(const backgroundRun&) = delete;

  void signal(int sig) const { ::kill(pid_, sig); }
  void signalGroup(int sig) const { ::kill(-pid_, sig); }
  bool ended() {
    int status;
    if (!status_ && ::waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_.has_value();
  }
  // Its exit status, 128 + the signal that ended it, or -1 when it did not
  // end within the bound.
  int wait() { return eventually([&] { return ended(); }) ? *status_ : -1; }
  std::string err() const { return readFile(dir_.path() + "/err"); }

 private:
  tempFolder dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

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
    return {"MUROX_CLI_USERDATA=" + local.data.path(), "HOME=" + local.home.path(), scriptPath()};
  }
  // The script's folder and the relay's on the PATH, as where they are
  // installed.
  static std::string scriptPath() {
    return "PATH=" + std::filesystem::path(ZORVANE_SSH).parent_path().string() + ":" +
           std::filesystem::path(ZORVANE_BINARY).parent_path().string() + ":/usr/bin:/bin";
  }

  // tools/zorvane-ssh with `flags`, the folder of the other machine, the
  // server and its options, run on the application's machine.
  outcome forward(std::vector<std::string> flags) { return forwardTo(farData, std::move(flags)); }

  // The same with `--remote-data folder` (none when it is empty), then
  // `sshOptions` after the server's, in the environment `env`.
  outcome forwardTo(const std::string& folder, std::vector<std::string> flags,
                    const std::vector<std::string>& sshOptions = {}, std::vector<std::string> env = {}) {
    return script(ZORVANE_SSH, forwardArgs(folder, std::move(flags), sshOptions),
                  env.empty() ? localEnv() : std::move(env));
  }
  std::vector<std::string> forwardArgs(const std::string& folder, std::vector<std::string> flags,
                                       const std::vector<std::string>& sshOptions = {}) const {
    if (!folder.empty()) flags.insert(flags.end(), {"--remote-data", folder});
    flags.push_back(server.destination());
    for (const std::string& o : server.clientOptions()) flags.push_back(o);
    flags.insert(flags.end(), sshOptions.begin(), sshOptions.end());
    return flags;
  }
  // The set-up of the other machine's folder, started in the background.
  std::unique_ptr<backgroundRun> startForward() {
    return std::make_unique<backgroundRun>(ZORVANE_SSH, forwardArgs(farData, {}), localEnv());
  }
  // The folder of the control sockets, as the script makes it here.
  std::string controls() const { return local.home.path() + "/.ssh/zorvane-ssh"; }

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
  // Not a word from ssh, at its usual level of messages, whose standard input
  // is not a terminal here.
  std::vector<std::string> args = {"--remote-data", farData, server.destination()};
  std::vector<std::string> options = server.clientOptions();
  for (std::size_t i = 0; i < options.size(); i += 2)
    if (options[i + 1] != "LogLevel=ERROR") args.insert(args.end(), {options[i], options[i + 1]});
  outcome quiet = script(ZORVANE_SSH, args);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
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
  std::set<std::string> control = socketsIn(controls);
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
    EXPECT_EQ(socketsIn(controls).size(), 1u);
    if (!p.inRuntime) {
      EXPECT_EQ(namesIn(runtime.path()), runtimeBefore);
    }
    EXPECT_EQ(forwardTo(farData, {"--stop"}, {}, env).status, 0);
    EXPECT_EQ(namesIn(controls), std::set<std::string>{});
    EXPECT_TRUE(eventually([&] { return processesMentioning(controls) == 0; })) << "a connection stays";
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

  // An application that crashed leaves its endpoint and socket file: nothing
  // answers there, and nothing is made on the other machine.
  std::filesystem::remove(local.cli + "/endpoint.json");
  {
    auto crashed = startApplication();
    crashed->signal(SIGKILL);
    crashed->wait();
  }
  std::string endpoint = readFile(local.cli + "/endpoint.json");
  std::size_t at = endpoint.find("\"pipe\":\"") + 8;
  std::string pipe = endpoint.substr(at, endpoint.find('"', at) - at);
  ASSERT_TRUE(std::filesystem::is_socket(pipe)) << endpoint;
  outcome crashed = forward({});
  EXPECT_EQ(crashed.err, "zorvane-ssh: Zorvane is not running here (nothing answers at " + pipe + ")\n");
  EXPECT_EQ(crashed.status, 3);
  EXPECT_FALSE(std::filesystem::exists(farData));
  EXPECT_EQ(processesMentioning(controls()), 0);
  std::filesystem::remove(local.cli + "/endpoint.json");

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
// mode, one that its group may read or the home folder.
TEST_F(SshTest, AnExistingDataFolderKeepsItsMode) {
  auto app = startApplication();
  std::filesystem::create_directory(farData);
  ::chmod(farData.c_str(), 02755);
  ASSERT_EQ(forward({}).status, 0);
  EXPECT_EQ(modeOf(farData), 02755u);
  EXPECT_EQ(modeOf(farData + "/cli") & 0777, 0700u);
  expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
  ASSERT_EQ(forward({"--stop"}).status, 0);
  EXPECT_EQ(modeOf(farData), 02755u);
}

// The folders the script writes in on the other machine must be the user's
// alone there: another user who may make, replace or rename an entry in them
// could take the token. Refused with nothing written, whatever that user
// keeps doing meanwhile.
TEST_F(SshTest, AFolderThatAnotherUserMayWriteToIsRefused) {
  if (::geteuid() != 0) SKIP_TEST("needs root, to make folders that belong to another user (nobody)");
  auto app = startApplication();
  std::string shared = far.path() + "/shared";
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 01777);
  auto folder = [](const std::string& path, uid_t owner, mode_t mode) {
    std::filesystem::create_directory(path);
    ::chown(path.c_str(), owner, owner);
    ::chmod(path.c_str(), mode);
  };
  struct place {
    std::string name;
    std::string data;     // the data folder given
    std::string refused;  // the folder the refusal names
  };
  const std::vector<place> places = {
      {"another user's data and CLI folders, open to everyone", shared + "/d1", shared + "/d1/cli"},
      {"another user's data folder", shared + "/d2", shared + "/d2"},
      {"a data folder that its group may write to", far.path() + "/d3", far.path() + "/d3"},
      {"another user's CLI folder in this user's data folder", far.path() + "/d4", far.path() + "/d4/cli"},
  };
  folder(shared + "/d1", kAnotherUser, 0777);
  folder(shared + "/d1/cli", kAnotherUser, 0777);
  folder(shared + "/d2", kAnotherUser, 0755);
  folder(far.path() + "/d3", 0, 02775);
  folder(far.path() + "/d4", 0, 0700);
  folder(far.path() + "/d4/cli", kAnotherUser, 0700);
  // The other user's file, and a link to it where the script once wrote
  // endpoint.json first, made again and again.
  std::string theirs = shared + "/theirs";
  writeFile(theirs, "", 0666);
  ::chown(theirs.c_str(), kAnotherUser, kAnotherUser);
  std::atomic<bool> linking{true};
  std::thread relinker([&] {
    std::string link = shared + "/d1/cli/zorvane-ssh.new";
    while (linking) {
      ::unlink(link.c_str());
      if (::symlink(theirs.c_str(), link.c_str()) == 0) ::lchown(link.c_str(), kAnotherUser, kAnotherUser);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // Every entry below a folder but the link, with its owner and mode.
  auto tree = [](const std::string& top) {
    std::set<std::string> entries;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator e(top, ec), end; !ec && e != end; e.increment(ec)) {
      struct stat st {};
      if (::lstat(e->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        entries.insert(e->path().string() + " " + std::to_string(st.st_uid) + " " + std::to_string(st.st_mode));
    }
    return entries;
  };
  for (const place& p : places) {
    SCOPED_TRACE(p.name);
    std::set<std::string> before = tree(p.data);
    outcome set = forwardTo(p.data, {});
    EXPECT_EQ(set.status, 3);
    EXPECT_NE(set.err.find("zorvane-ssh: " + p.refused + " belongs to another user or others may write to it;"),
              std::string::npos)
        << set.err;
    EXPECT_EQ(tree(p.data), before);
    forwardTo(p.data, {"--stop"});
    EXPECT_EQ(tree(p.data), before);
  }
  linking = false;
  relinker.join();
  EXPECT_EQ(readFile(theirs), "");
}

// An interruption (Ctrl-C reaches the whole process group; TERM or HUP the
// script alone) at any step of a set-up undoes it: the remote folder that it
// made, its connection and control socket all go, and it says so.
TEST_F(SshTest, AnInterruptionLeavesNothingBehind) {
  auto app = startApplication();
  std::string cli = farData + "/cli";
  auto any = [&](const std::string& suffix) {
    return [&, suffix] {
      for (const std::string& name : namesIn(controls()))
        if (name.ends_with(suffix)) return true;
      return false;
    };
  };
  struct moment {
    std::string name;
    std::function<bool()> reached;
    int signal;
    bool group;
  };
  const std::vector<moment> moments = {
      {"the lock taken", any(".lock"), SIGINT, true},
      {"the connection made", any(".pid"), SIGINT, true},
      {"the connection made, TERM", any(".pid"), SIGTERM, false},
      {"the CLI folder made", [&] { return std::filesystem::exists(cli); }, SIGINT, true},
      {"the copies made", [&] { return std::filesystem::exists(cli + "/state.json"); }, SIGHUP, true},
      {"the forward up", [&] { return std::filesystem::exists(cli + "/forward.sock"); }, SIGINT, true},
  };
  int interrupted = 0;
  for (const moment& m : moments) {
    SCOPED_TRACE(m.name);
    auto set = startForward();
    ASSERT_TRUE(eventually([&] { return m.reached() || set->ended(); }));
    m.group ? set->signalGroup(m.signal) : set->signal(m.signal);
    int status = set->wait();
    if (status == 0) {  // it was done before the signal came
      ASSERT_EQ(forward({"--stop"}).status, 0);
      std::filesystem::remove_all(farData);
      continue;
    }
    ++interrupted;
    EXPECT_EQ(status, 130) << set->err();
    EXPECT_TRUE(set->err().ends_with("zorvane-ssh: interrupted\n")) << set->err();
    EXPECT_FALSE(std::filesystem::exists(farData)) << testing::PrintToString(namesIn(cli));
    EXPECT_EQ(namesIn(controls()), std::set<std::string>{});
    EXPECT_TRUE(eventually([&] { return processesMentioning(controls()) == 0; })) << "a connection stays";
  }
  EXPECT_GE(interrupted, 4);
  // And nothing stands in the way of the next set-up.
  outcome set = forward({});
  ASSERT_EQ(set.status, 0) << set.err;
  expectOutput(relay({"--no-launch", "echo", "reached"}), "reached\n", 0);
}

// One set-up or stop of a folder at a time: another, while the first is in
// the middle of it, is refused and touches nothing; --stop then ends the
// connection that the set-up made.
TEST_F(SshTest, OneSetUpOfAFolderAtATime) {
  auto app = startApplication();
  auto first = startForward();
  ASSERT_TRUE(eventually([&] { return !socketsIn(controls()).empty() || first->ended(); }));
  first->signal(SIGSTOP);
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--stop"}}) {
    outcome second = forward(flags);
    EXPECT_EQ(second.status, 3);
    EXPECT_NE(second.err.find(" is setting up or stopping " + farData + " on " + server.destination() +
                              "; try again once it has ended\n"),
              std::string::npos)
        << second.err;
  }
  first->signal(SIGCONT);
  ASSERT_EQ(first->wait(), 0) << first->err();
  expectOutput(relay({"--no-launch", "echo", "once"}), "once\n", 0);
  EXPECT_EQ(forward({"--stop"}).status, 0);
  EXPECT_EQ(namesIn(controls()), std::set<std::string>{});
  EXPECT_TRUE(eventually([&] { return processesMentioning(controls()) == 0; })) << "a connection stays";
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
  std::vector<std::string> env = {"HOME=" + home.path(), "XDG_CONFIG_HOME=rel", scriptPath()};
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
