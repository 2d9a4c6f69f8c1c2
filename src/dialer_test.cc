/*
 * Runs osDialer against real Unix-domain sockets that the fixture binds in a temporary folder of
 * its own. Most tests listen, dial the same path, then check either the bytes carried or the errno
 * and message of the failure. The listener must exist before the dial, and the folder goes with
 * the fixture, taking leftover socket files along.
 */
#include "dialer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace zorvane {
namespace {

namespace fs = std::filesystem;

struct DialerTest : ::testing::Test {
  fs::path dir;
  DialerTest() {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/dialer-test-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~DialerTest() override { fs::remove_all(dir); }

  // A listening socket at `path` (which must fit a socket address).
  int listenAt(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero-filling supplies the terminator that the memcpy below leaves out.
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
  }
  static int errnoOf(const expected<std::shared_ptr<connection>>& r) {
    // 0 means success or an error that is no osError, so expecting a nonzero errno fails on both.
    return !r && r.err().as<osError>() ? r.err().as<osError>()->errnum : 0;
  }
};

TEST_F(DialerTest, ConnectsAndCarriesBytesBothWays) {
  std::string path = dir / "@s";  // a leading "@" is an ordinary file name
  int l = listenAt(path);
  // The kernel completes the connect from the listen queue, so one thread can dial first and
  // accept afterwards.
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
  // Read as a C string, this address would end at the NUL and name the live listener at "s".
  EXPECT_EQ(errnoOf(osDialer().Dial(shortPath + std::string(1, '\0') + "x")), EINVAL);
  EXPECT_EQ(errnoOf(osDialer().Dial("")), EINVAL);
  ::close(l);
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
  // Nothing orders this after the start of the read, so the checks accept either end of stream or
  // an error.
  conn->Close();
  reader.join();
  EXPECT_EQ(seen.n, 0u);
  EXPECT_TRUE(seen.eof || seen.err);
  ::close(l);
}

TEST_F(DialerTest, AnEndpointOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  std::string path = dir / "s";
  // The listener is made before the fork, while still root, so its peer credentials show uid 0.
  // The modes below let the child through the folder, which mkdtemp made 0700, and let it write to
  // the socket, as connecting requires.
  int l = listenAt(path);
  ::chmod(dir.c_str(), 0777);
  ::chmod(path.c_str(), 0777);
  pid_t child = ::fork();
  if (child == 0) {
    // Groups change first, since giving up uid 0 also gives up the right to set them. Exit codes
    // tell the failures apart: 10 for the ids, 11 for an accepted dial, 12 for a wrong error.
    // _exit keeps the child from running the fixture's destructor, which would delete the folder.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(10);
    auto r = osDialer().Dial(path);
    if (r) ::_exit(11);
    const osError* os = r.err().as<osError>();
    bool ok = os && os->errnum == EPERM &&
              r.err().message() == "dial unix " + path + ": the endpoint is served by another user (uid 0)";
    ::_exit(ok ? 0 : 12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(l);
}

}  // namespace
}  // namespace zorvane
