#include "dialer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "compat-posix.h"
#include "test_support-posix.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

struct DialerTest : ::testing::Test {
  tempFolder tmp;
  fs::path dir = tmp.path();

  // A listening socket at `path`; one too long for a socket address is bound
  // from its folder. Only then does it leave the working folder: a child
  // process that has become another user calls it, and that user may not be
  // allowed back into the working folder.
  int listenAt(const std::string& path) {
    fs::path at = path, back;
    bool tooLong = path.size() >= sizeof(sockaddr_un::sun_path);
    std::error_code ignored;
    if (tooLong) {
      back = fs::current_path();
      fs::current_path(at.parent_path());
    }
    std::string bound = tooLong ? at.filename().string() : path;
    int fd = openLocalSocket();
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, bound.data(), bound.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 4), 0);
    if (tooLong) fs::current_path(back, ignored);
    return fd;
  }
  static int errnoOf(const expected<std::shared_ptr<connection>>& r) {
    return !r && r.err().as<osError>() ? r.err().as<osError>()->errnum : 0;
  }
};

// Runs `body` in a child process with the given user ids and gives its exit
// status; a child of the same user keeps its ids, as only root may set them.
int runAs(uid_t uid, const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    if (uid != ::geteuid() && !becomeUser(uid)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(DialerTest, ConnectsAndCarriesBytesBothWays) {
  std::string path = dir / "@s";  // a leading "@" is an ordinary file name
  int l = listenAt(path);
  expected<std::shared_ptr<connection>> c = osDialer().Dial(path);
  ASSERT_TRUE(c) << c.err().message();
  int peer = ::accept(l, nullptr, nullptr);
  ASSERT_FALSE((*c)->Write("ping"));
  char buf[8];
  ASSERT_EQ(::read(peer, buf, 4), 4);
  ASSERT_EQ(::write(peer, "pong", 4), 4);
  readResult r = (*c)->Read(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), "pong");
  ::close(peer);
  ::close(l);
}

TEST_F(DialerTest, ErrorsKeepTheirErrno) {
  std::string stale = dir / "stale";
  ::close(listenAt(stale));  // the file stays, nobody listens
  EXPECT_EQ(errnoOf(osDialer().Dial(stale)), ECONNREFUSED);
  EXPECT_EQ(errnoOf(osDialer().Dial(dir / "missing")), ENOENT);
  expected<std::shared_ptr<connection>> r = osDialer().Dial(dir / "missing");
  EXPECT_EQ(r.err().message(), "dial unix " + (dir / "missing").string() + ": No such file or directory");
}

TEST_F(DialerTest, AddressesThatDoNotFitNeverReachAnotherSocket) {
  std::string shortPath = dir / "s";
  int l = listenAt(shortPath);
  std::string longPath = shortPath + "/" + std::string(200, 'x');
  EXPECT_EQ(errnoOf(osDialer().Dial(longPath)), EINVAL);
  EXPECT_EQ(errnoOf(osDialer().Dial(shortPath + std::string(1, '\0') + "x")), EINVAL);
  EXPECT_EQ(errnoOf(osDialer().Dial("")), EINVAL);
  ::close(l);
}

// Deep data folders give socket paths longer than an address holds; such a
// path is reached through its folder, and errors still name it.
TEST_F(DialerTest, LongPathsAreReachedThroughTheirFolder) {
  fs::path folder = dir / std::string(40, 'd');
  folder /= std::string(110 - folder.string().size() - std::string("/").size() - std::string("/app.sock").size(), 'e');
  std::string path = folder / "app.sock";
  ASSERT_EQ(path.size(), 110u);
  fs::create_directories(folder);
  int l = listenAt(path);
  expected<std::shared_ptr<connection>> c = osDialer().Dial(path);
#if !defined(__linux__)
  EXPECT_EQ(errnoOf(c), EINVAL);
  ::close(l);
  SKIP_TEST("only Linux has a short alias of a folder");
#endif
  ASSERT_TRUE(c) << c.err().message();
  int peer = ::accept(l, nullptr, nullptr);
  ASSERT_FALSE((*c)->Write("ping"));
  char buf[4];
  EXPECT_EQ(::read(peer, buf, 4), 4);
  ::close(peer);

  std::string missing = (folder / "missing.sock").string(), noFolder = (folder / "x" / "app.sock").string();
  EXPECT_EQ(osDialer().Dial(missing).err().message(), "dial unix " + missing + ": No such file or directory");
  EXPECT_EQ(errnoOf(osDialer().Dial(noFolder)), ENOENT);
  EXPECT_EQ(errnoOf(osDialer().Dial(folder / std::string(100, 'n'))), EINVAL);

  // Without /proc there is no alias: the dial fails as for any address that
  // does not fit.
  int status = runAs(::geteuid(), [&] {
    if (!hideProc()) return 3;
    return errnoOf(osDialer().Dial(path)) == EINVAL ? 0 : 1;
  });
  ::close(l);
  if (status == 3) SKIP_TEST("/proc cannot be hidden here (needs a mount namespace)");
  EXPECT_EQ(status, 0);
}

TEST_F(DialerTest, AListenerThatNoLongerAcceptsIsBusyAtOnce) {
  // Its queue is full: a blocking connect would wait for ever.
  std::string path = (dir / "stuck.sock").string();
  fullListener stuck(path);
  ASSERT_TRUE(stuck.full());
  expected<std::shared_ptr<connection>> r = osDialer().Dial(path);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.err().is(errPipeBusy));
  EXPECT_EQ(r.err().message(), "dial unix " + path + ": Resource temporarily unavailable");
}

TEST_F(DialerTest, CloseWakesAPendingRead) {
  std::string path = dir / "s";
  int l = listenAt(path);
  auto c = osDialer().Dial(path);
  ASSERT_TRUE(c);
  std::shared_ptr<connection> conn = *c;
  readResult seen;
  std::thread reader([&] {
    char buf[8];
    seen = conn->Read(buf, sizeof buf);
  });
  conn->Close();
  reader.join();
  EXPECT_EQ(seen.n, 0u);
  EXPECT_TRUE(seen.eof || seen.err);
  ::close(l);
}

// In a user namespace without a mapping, every user outside shows as the
// overflow uid, the relay's own included: such a peer is nobody known. Where
// the namespace maps that uid (the initial one maps every uid), it is nobody's,
// an ordinary user. A root relay names the peer's user (and then says how to
// run as that user: EndpointTest).
TEST_F(DialerTest, TheEndpointMustBeServedByTheSameUserOrRoot) {
  if (::geteuid() != 0) SKIP_TEST("needs root to act as several users");
  ::chmod(dir.c_str(), 0777);
  const std::string unmapped = "the application's user is not mapped into this user namespace (it shows as uid 65534)";
  constexpr uid_t nobody = 65534;
  struct {
    uid_t server, relay;
    bool namespaced;      // the relay dials from a user namespace of its own, without a mapping
    std::string refusal;  // "" when the peer is accepted
    const char* user;     // the user of a servedByAnotherUser refusal; null for another refusal
  } cases[] = {
      {0, 65533, false, "", nullptr},
      {65533, 65533, false, "", nullptr},
      {65533, 65532, false, "the endpoint is served by another user (uid 65533)", ""},
      {65533, 0, false, "the endpoint is served by another user, uid 65533", ""},
      {nobody, nobody, false, "", nullptr},
      {0, nobody, false, "", nullptr},
      {nobody, 65533, false, "the endpoint is served by another user (uid 65534)", ""},
      {nobody, 0, false, "the endpoint is served by another user, nobody (uid 65534)", "nobody"},
      {0, 0, true, unmapped, nullptr},
      {65533, 65533, true, unmapped, nullptr},
      {65533, 65532, true, unmapped, nullptr},
      {nobody, nobody, true, unmapped, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "server " << c.server << ", relay " << c.relay
                                    << (c.namespaced ? " in a user namespace" : ""));
    std::string path = dir / ("s" + std::to_string(c.server) + "-" + std::to_string(c.relay) +
                              (c.namespaced ? "-ns" : ""));
    // The listener's credentials are those of the process that listened.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t server = ::fork();
    if (server == 0) {
      if (c.server != 0 && !becomeUser(c.server)) ::_exit(1);
      int l = listenAt(path);
      ::chmod(path.c_str(), 0777);
      char byte = l >= 0 ? 1 : 0;
      (void)!::write(ready[1], &byte, 1);
      ::pause();
      ::_exit(0);
    }
    // With its own end closed, a listener that died unready reads as the end.
    ::close(ready[1]);
    char byte = 0;
    ssize_t got = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ASSERT_EQ(got, 1) << "the listener ended before it was ready";
    ASSERT_EQ(byte, 1) << "the listener could not start";
    int status = runAs(c.relay, [&] {
      if (c.namespaced && !enterUserNamespace()) return 3;
      auto r = osDialer().Dial(path);
      if (r) return 0;
      const auto* other = r.err().as<servedByAnotherUser>();
      bool typed = c.user ? other && other->user == c.user : !other;
      return errnoOf(r) == EPERM && typed && r.err().message() == "dial unix " + path + ": " + c.refusal ? 1 : 2;
    });
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
    if (status == 3)
      SKIP_TEST("user namespaces cannot be made here (nor by a process with threads, as under ThreadSanitizer)");
    EXPECT_EQ(status, c.refusal.empty() ? 0 : 1);
  }
}

// Started without standard streams, the relay must not let its socket take
// their numbers, or output meant for them would reach the application.
TEST_F(DialerTest, TheSocketNeverTakesAStandardStreamNumber) {
  std::string path = dir / "s";
  int l = listenAt(path);
  int status = runAs(::geteuid(), [&] {
    ::close(0);
    ::close(1);
    ::close(2);
    auto r = osDialer().Dial(path);
    if (!r) return 1;
    return ::fcntl(0, F_GETFD) < 0 && ::fcntl(1, F_GETFD) < 0 && ::fcntl(2, F_GETFD) < 0 ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
  ::close(l);
}

}  // namespace
}  // namespace zorvane
