// Permission failures: the relay run as an unprivileged user against files
// and a socket of root's (file modes do not bind root itself), and the check
// of who serves the socket.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fault_peer.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOther = 65533;

struct PermissionTest : testing::Test {
  sandbox box;

  // Copies that the other user can run wherever the build lies.
  std::string relay, probe = box.home.path() + "/launch_probe";

  void SetUp() override {
    if (!canRunAs(kNobody)) SKIP_TEST("needs root, allowed to run the relay as another user");
    relay = installRelay(box.home.path());
    std::filesystem::copy_file(LAUNCH_PROBE, probe);
  }

  invocation asNobody(std::vector<std::string> args, outputTo out = outputTo::pipe) {
    invocation c = box.call(std::move(args), out);
    c.program = relay;
    c.user = kNobody;
    return c;
  }

  // A running application of `owner`'s whose socket anyone may connect to.
  std::unique_ptr<faultPeer> serveOpenly(uid_t owner = 0) {
    std::filesystem::create_directories(box.cli);
    ::chmod(box.cli.c_str(), 0777);
    std::unique_ptr<faultPeer> peer;
    {
      actingAs listener(owner);
      peer = std::make_unique<faultPeer>(box.cli + "/app.sock", answer({outFrame("reached\n"), exitFrame(0)}));
    }
    EXPECT_TRUE(peer->listening());
    ::chmod(peer->socketPath().c_str(), 0666);
    writeFile(box.cli + "/endpoint.json", peer->endpointJSON());
    return peer;
  }

  // The refusal of a relay that is not root; a root relay's goes on from
  // "another user" with the user and how to run as that user.
  std::string servedBy(uid_t owner) const { return servedByAnotherUser() + " (uid " + std::to_string(owner) + ")"; }
  std::string servedByAnotherUser() const {
    return "not allowed to reach the app: dial unix " + box.cli + "/app.sock: the endpoint is served by another user";
  }

  // Switches the effective ids of the calling thread alone, with the raw
  // system calls: the library's wrappers would switch every thread. A socket
  // listened on meanwhile is served by that user.
  struct actingAs {
    explicit actingAs(uid_t user) {
      ::syscall(SYS_setresgid, -1, user, -1);
      ::syscall(SYS_setresuid, -1, user, -1);
    }
    ~actingAs() {
      ::syscall(SYS_setresuid, -1, 0, -1);
      ::syscall(SYS_setresgid, -1, 0, -1);
    }
  };
};

TEST_F(PermissionTest, StateUnreadable) {
  writeFile(box.cli + "/state.json", R"({"enabled":true,"version":"2.3.1"})", 0600);
  writeFile(box.cli + "/help.txt", "general\n");
  expectReport(asNobody({"search", "x"}),
               unreachable("not allowed to reach the app: state.json: open " + box.cli +
                           "/state.json: Permission denied"));
  // Help still tries to connect, then falls back to offline help; the
  // version line goes without the application's version.
  outcome help = runRelay(asNobody({"help"}, outputTo::terminal));
  EXPECT_EQ(help.out, "general\n");
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
  outcome version = runRelay(asNobody({"--version"}, outputTo::terminal));
  EXPECT_EQ(version.out, "zorvane " ZORVANE_VERSION "\n");
  EXPECT_EQ(version.status, 0);
}

TEST_F(PermissionTest, EndpointUnreadable) {
  writeFile(box.cli + "/endpoint.json", R"({"pipe":"/nonexistent","token":"t"})", 0600);
  expectReport(asNobody({"search", "x"}),
               unreachable("not allowed to reach the app: endpoint.json: open " + box.cli +
                           "/endpoint.json: Permission denied"));
}

TEST_F(PermissionTest, SocketRefused) {
  auto peer = serveOpenly();
  ::chmod(peer->socketPath().c_str(), 0600);
  expectReport(asNobody({"search", "x"}, outputTo::terminal),
               unreachable("not allowed to reach the app: dial unix " + peer->socketPath() + ": Permission denied"));
}

TEST_F(PermissionTest, SocketServedByAnotherUser) {
  auto peer = serveOpenly(kOther);
  expectReport(asNobody({"search", "x"}), unreachable(servedBy(kOther)));
  // Nothing was sent: not even the hello frame with its token.
  for (const auto& lines : peer->received()) EXPECT_TRUE(lines.empty());
  // Help falls back to offline help; a relay of root's refuses it too.
  outcome help = runRelay(asNobody({"--help"}, outputTo::terminal));
  EXPECT_TRUE(help.out.starts_with("Zorvane CLI. ")) << help.out;
  EXPECT_EQ(help.status, 0);
  outcome root = runRelay(box.call({"search", "x"}));
  EXPECT_EQ(root.err, unreachable(servedByAnotherUser() + ", uid 65533; run zorvane as that user").json);
  EXPECT_EQ(root.status, 3);
}

// Outside a user namespace nobody is a user like any other: its relay
// reaches its application, and a relay of root's names it and says how to
// run as that user.
TEST_F(PermissionTest, SocketServedByNobody) {
  auto peer = serveOpenly(kNobody);
  outcome own = runRelay(asNobody({"search", "x"}));
  EXPECT_EQ(own.out, "reached\n");
  EXPECT_EQ(own.err, "");
  EXPECT_EQ(own.status, 0);
  expectReport(box.call({"search", "x"}),
               unreachable(servedByAnotherUser() +
                           ", nobody (uid 65534); run zorvane as that user, for example: runuser -u nobody -- zorvane "
                           "..."));
}

// Root could read the token and everything else anyway.
TEST_F(PermissionTest, SocketServedByRootIsReached) {
  auto peer = serveOpenly();
  outcome r = runRelay(asNobody({"search", "x"}));
  EXPECT_EQ(r.out, "reached\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(PermissionTest, SocketOfAnotherUserFoundWhileWaiting) {
  auto peer = serveOpenly(kOther);
  std::string endpoint = readFile(box.cli + "/endpoint.json");
  ::unlink((box.cli + "/endpoint.json").c_str());
  ::chmod(box.cli.c_str(), 0777);  // the started probe publishes there as the relay's user
  writeFile(box.home.path() + "/staged", endpoint);
  writeFile(box.cli + "/state.json", R"({"enabled":true,"launch":{"exe":")" + probe + R"("}})");
  invocation c = asNobody({"search", "x"});
  c.env.push_back("ZORVANE_PROBE_FROM=" + box.home.path() + "/staged");
  c.env.push_back("ZORVANE_PROBE_TO=" + box.cli + "/endpoint.json");
  outcome r = runRelay(c);
  EXPECT_EQ(r.err, unreachable(servedBy(kOther)).json);
  EXPECT_EQ(r.status, 3);
}

// A root relay whose data folder is another user's: while that user's
// application runs, the peer check refuses it (SocketServedByAnotherUser);
// while it does not, the relay starts nothing there, which would leave files
// of root's that lock the user out.
TEST_F(PermissionTest, RootLaunchesNothingInAnotherUsersFolder) {
  writeFile(box.cli + "/state.json", R"({"enabled":true,"launch":{"exe":")" + probe + R"("}})");
  for (const std::string& path : {box.data.path(), box.cli, box.cli + "/state.json", box.home.path()})
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
  std::string record = box.home.path() + "/record";
  auto ownedByNobody = [](const std::string& folder) {
    return notInOthersFolder("not allowed to reach the app: " + folder +
                       " belongs to nobody (uid 65534), not to root; run zorvane as that user, for example: runuser "
                       "-u nobody -- zorvane ...");
  };
  for (std::vector<std::string> args : {std::vector<std::string>{"search", "x"}, {"summon"}}) {
    invocation c = box.call(args);
    c.env.push_back("ZORVANE_PROBE_RECORD=" + record);
    expectReport(c, ownedByNobody(box.cli));
  }
  // The default data folder of a user whose application never ran: nothing
  // is made in the home folder either.
  invocation fresh = box.call({"search", "x"});
  fresh.env = {"HOME=" + box.home.path(), "PATH=/usr/bin:/bin"};
  expectReport(fresh, ownedByNobody(box.home.path()));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_FALSE(std::filesystem::exists(box.home.path() + "/.config"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.cli), {}), 1);
}

// Without a mapping, every user outside a user namespace shows as the
// overflow uid inside it, the relay's own user included: the peer check
// cannot tell who serves the socket and refuses it, before anything is sent.
TEST_F(PermissionTest, UserNamespaces) {
  if (!succeeds("/usr/bin/unshare", {"--user", "true"})) SKIP_TEST("unshare --user cannot run here");
  const std::string unmapped = "not allowed to reach the app: dial unix " + box.cli +
                               "/app.sock: the application's user is not mapped into this user namespace (it shows "
                               "as uid 65534)";
  auto inNamespace = [&](invocation c, std::vector<std::string> unshare) {
    unshare.push_back(c.program);
    c.args.insert(c.args.begin(), unshare.begin(), unshare.end());
    c.program = "/usr/bin/unshare";
    return c;
  };
  {
    auto other = serveOpenly(kOther);
    invocation secret = inNamespace(asNobody({"cat"}), {"--user"});
    secret.input = "secret";
    expectReport(secret, unreachable(unmapped));
    for (const auto& lines : other->received()) EXPECT_TRUE(lines.empty());
  }
  auto own = serveOpenly();
  expectReport(inNamespace(box.call({"search", "x"}), {"--user"}), unreachable(unmapped));
  outcome mapped = runRelay(inNamespace(box.call({"search", "x"}), {"--user", "--map-root-user"}));
  EXPECT_EQ(mapped.out, "reached\n");
  EXPECT_EQ(mapped.err, "");
  EXPECT_EQ(mapped.status, 0);
}

}  // namespace
}  // namespace zorvane::e2e
