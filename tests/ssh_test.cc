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
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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
// key of its own, started in the foreground and stopped by its pid.
class sshServer {
 public:
  sshServer() {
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
                                     "StreamLocalBindUnlink yes\n");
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

struct SshTest : testing::Test {
  sandbox local;   // the application's machine
  tempFolder far;  // the other machine's home
  std::string farData = far.path() + "/data";
  sshServer server;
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

  // tools/zorvane-ssh with `flags`, the folder of the other machine, the
  // server and its options, run on the application's machine.
  outcome forward(std::vector<std::string> flags) {
    for (const std::string& a : {std::string("--remote-data"), farData, server.destination()}) flags.push_back(a);
    for (const std::string& o : server.clientOptions()) flags.push_back(o);
    return script(ZORVANE_SSH, flags);
  }

  // `program` with exactly `args` on the application's machine, with the
  // script's folder on the PATH.
  outcome script(const std::string& program, std::vector<std::string> args) {
    invocation c = local.call({});
    c.program = program;
    c.args = std::move(args);
    c.env = {"MUROX_CLI_USERDATA=" + local.data.path(), "HOME=" + local.home.path(),
             "PATH=" + std::filesystem::path(ZORVANE_SSH).parent_path().string() + ":/usr/bin:/bin"};
    return runRelay(c);
  }

  // The relay on the other machine.
  invocation relay(std::vector<std::string> args, outputTo out = outputTo::terminal) const {
    invocation c = local.call(std::move(args), out);
    c.cwd = far.path();
    c.env = {"MUROX_CLI_USERDATA=" + farData, "HOME=" + far.path(), "PATH=/usr/bin:/bin", "PWD=" + far.path()};
    return c;
  }

  void expectOutput(invocation c, const std::string& out, int status, const std::string& err = "") {
    outcome r = runRelay(c);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, status);
  }
};

TEST_F(SshTest, ForwardedApplication) {
  auto app = std::make_unique<demoApp>(local);
  ASSERT_TRUE(waitForFile(local.cli + "/endpoint.json"));
  outcome set = forward({});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out.substr(0, set.out.find('\n')),
            "Zorvane is reachable from " + server.destination() + " through " + farData + "/cli/forward.sock.");
  // What the relay there reads: no launch entry, a private folder.
  EXPECT_EQ(readFile(farData + "/cli/state.json"), "{\"enabled\":true,\"version\":\"4.0.0-demo\"}\n");
  struct stat folder;
  ASSERT_EQ(::stat((farData + "/cli").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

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

  outcome again = forward({"--stop"});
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
  // A folder that a remote shell could read otherwise than as written.
  for (const std::string& folder : {far.path() + "/it's", far.path() + "/back\\slash"}) {
    SCOPED_TRACE(folder);
    outcome r = script(ZORVANE_SSH, {"--remote-data", folder, server.destination()});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zorvane-ssh: the folder must not contain a single quote or a backslash\n");
    EXPECT_FALSE(std::filesystem::exists(folder));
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

}  // namespace
}  // namespace zorvane::e2e
