#include "dialer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace zorvane {

namespace {

// Writes to an application that went away must be write errors, not SIGPIPE.
// Linux asks for that on every send; macOS, which lacks MSG_NOSIGNAL, once
// per socket with SO_NOSIGPIPE (see openSocket).
#if defined(__APPLE__)
constexpr int kSendFlags = 0;
#else
constexpr int kSendFlags = MSG_NOSIGNAL;
#endif

class socketConn : public connection {
 public:
  explicit socketConn(int fd) : fd_(fd) {}
  ~socketConn() override { ::close(fd_); }

  readResult Read(char* buf, size_t size) override {
    while (true) {
      ssize_t n = ::recv(fd_, buf, size, 0);
      if (n > 0) return {static_cast<size_t>(n), false, {}};
      if (n == 0) return {0, true, {}};
      if (errno != EINTR) return {0, false, error::fromErrno(errno, "read")};
    }
  }

  error Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), kSendFlags);
      if (n >= 0) {
        data.remove_prefix(static_cast<size_t>(n));
      } else if (errno != EINTR) {
        return error::fromErrno(errno, "write");
      }
    }
    return {};
  }

  // Shutting down wakes a read or write pending on another thread; the
  // descriptor is closed only with the last reference, so its number cannot
  // be reused under a thread that still holds the connection.
  void Close() override {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  std::atomic<bool> closed_{false};
};

error refused(const std::string& address, const std::string& why) {
  return error::of(std::make_shared<osError>(EPERM, "dial unix " + address + ": " + why));
}

// A local stream socket that the application the relay may start does not
// inherit, and whose writes never raise SIGPIPE; -1 with errno on failure.
int openSocket() {
#if defined(__APPLE__)
  // No SOCK_CLOEXEC on macOS: the flag is set right after, before any launch.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int on = 1;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) {
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
#else
  return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

// The user that the process at the other end of `fd` runs as; -1 with errno
// when the system does not tell.
int peerUid(int fd, uid_t& uid) {
#if defined(__APPLE__)
  gid_t gid;
  return ::getpeereid(fd, &uid, &gid);
#else
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  uid = cred.uid;
  return 0;
#endif
}

// Refuses a peer that runs as another user: the relay hands it a token, the
// user's arguments and standard input. A root peer could read all of that
// anyway. A peer whose identity cannot be learnt is refused too, as a
// permission failure, so that the relay reports it instead of starting a
// second application.
error checkPeer(int fd, const std::string& address) {
  uid_t peer = 0;
  if (peerUid(fd, peer) != 0) return refused(address, std::string("peer credentials: ") + std::strerror(errno));
  if (peer == ::geteuid() || peer == 0) return {};
  return refused(address, "the endpoint is served by another user (uid " + std::to_string(peer) + ")");
}

// A socket must not take the number of a standard stream that the relay was
// started without: output meant for that stream would reach the application.
int aboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

}  // namespace

std::shared_ptr<connection> socketConnection(int fd) { return std::make_shared<socketConn>(fd); }

expected<std::shared_ptr<connection>> osDialer::Dial(const std::string& address) const {
  std::string context = "dial unix " + address;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // A path that does not fit, or that a NUL would cut short, must fail rather
  // than reach some other socket. A leading "@" is a file name like any other.
  if (address.empty() || address.size() >= sizeof sa.sun_path || address.find('\0') != std::string::npos)
    return error::fromErrno(EINVAL, context);
  std::memcpy(sa.sun_path, address.data(), address.size());
  int fd = aboveStandardStreams(openSocket());
  if (fd < 0) return error::fromErrno(errno, context);
  auto conn = socketConnection(fd);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return error::fromErrno(errno, context);
  if (error err = checkPeer(fd, address)) return err;
  return conn;
}

}  // namespace zorvane
