#include "dialer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "compat-posix.h"

namespace zorvane {

namespace {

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
      // An application that went away is a write error, not SIGPIPE. A
      // send that takes nothing would be made again for ever.
      ssize_t n = sendNoSignal(fd_, data.data(), data.size());
      if (n > 0) {
        data.remove_prefix(static_cast<size_t>(n));
      } else if (n == 0) {
        return error::fromErrno(ENOSPC, "write");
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

// Refuses a peer that runs as another user: the relay hands it a token, the
// user's arguments and standard input. A root peer could read all of that
// anyway. A peer whose identity cannot be learnt is refused too, as a
// permission failure, so that the relay reports it instead of starting a
// second application. So is a peer shown as the overflow uid where that uid
// is no user's: in a user namespace without a mapping every user outside,
// the relay's own user included, shows as that one uid, which then says
// nothing about who it is. A root relay names the peer's user, so that it
// can say how to run as that user.
error checkPeer(int fd, const std::string& context) {
  uid_t peer = 0;
  if (peerUid(fd, peer) != 0) return refusedPeer(context, std::string("peer credentials: ") + std::strerror(errno));
  if (standsForUnmappedUser(peer))
    return refusedPeer(context, "the application's user is not mapped into this user namespace (it shows as uid " +
                                    std::to_string(peer) + ")");
  if (peer == ::geteuid() || peer == 0) return {};
  std::string served = context + ": the endpoint is served by another user", uid = "uid " + std::to_string(peer);
  if (::geteuid() != 0) return error::of(std::make_shared<servedByAnotherUser>(served + " (" + uid + ")", ""));
  std::string name = userName(peer);
  return error::of(
      std::make_shared<servedByAnotherUser>(served + ", " + (name.empty() ? uid : name + " (" + uid + ")"), name));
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

// The address of the socket at a path. A path too long for an address is
// reached through a short alias of its folder, where the system has one,
// which stays valid while the folder is held open.
struct socketAddress {
  sockaddr_un sa{};
  int folder = -1;

  socketAddress() { sa.sun_family = AF_UNIX; }
  socketAddress(const socketAddress&) = delete;
  socketAddress& operator=(const socketAddress&) = delete;
  ~socketAddress() {
    if (folder >= 0) ::close(folder);
  }

  // 0, or the errno of why `path` cannot be reached. A path that a NUL would
  // cut short, or that does not fit even through the alias, must fail rather
  // than reach some other socket. A leading "@" is a file name like any other.
  int reach(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return EINVAL;
    if (path.size() < sizeof sa.sun_path) return fill(path);
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name.size() >= sizeof sa.sun_path) return EINVAL;
    std::string alias;
    folder = openFolderAlias(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), alias);
    if (folder < 0) return errno;
    alias += "/" + name;
    return alias.size() < sizeof sa.sun_path ? fill(alias) : EINVAL;
  }

 private:
  int fill(const std::string& path) {
    std::memcpy(sa.sun_path, path.data(), path.size());
    return 0;
  }
};

// Connects without waiting, then makes the socket blocking again: a
// listener whose queue is full (an application alive but no longer
// accepting) would otherwise hold the relay for ever; so it answers EAGAIN
// at once, which is a busy endpoint. An interrupted attempt is made again.
// Gives 0 or an errno.
int connectNow(int fd, const sockaddr_un& sa) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int rc;
  do rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  while (rc != 0 && errno == EINTR);
  int err = rc == 0 || errno == EISCONN ? 0 : errno;
  if (::fcntl(fd, F_SETFL, flags) != 0 && !err) err = errno;
  return err;
}

}  // namespace

std::shared_ptr<connection> socketConnection(int fd) { return std::make_shared<socketConn>(fd); }

expected<std::shared_ptr<connection>> osDialer::Dial(const std::string& address) const {
  std::string context = "dial unix " + address;
  socketAddress to;
  if (int err = to.reach(address)) return error::fromErrno(err, context);
  int fd = aboveStandardStreams(openLocalSocket());
  if (fd < 0) return error::fromErrno(errno, context);
  auto conn = socketConnection(fd);
  if (int err = connectNow(fd, to.sa)) {
    // EINPROGRESS where a system queues the attempt instead of refusing it.
    // macOS answers a full accept queue with ECONNREFUSED, as it answers a
    // socket that nobody listens on; there a busy application therefore
    // reads as one that is not running, and the relay may start another.
    if (err == EAGAIN || err == EINPROGRESS)
      return error::wrap(errPipeBusy, error::fromErrno(err, context).message());
    return error::fromErrno(err, context);
  }
  if (error err = checkPeer(fd, context)) return err;
  return conn;
}

}  // namespace zorvane
