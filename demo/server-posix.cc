// Serving on POSIX: a Unix-domain socket in the CLI folder, and SIGTERM and
// SIGINT, read from a signalfd, as the requests to end.
#include "server.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "compat-posix.h"
#include "endpoint_publisher.h"
#include "path.h"

namespace zorvane::demo {

namespace {

// Milliseconds for poll, rounded up so that a wake-up is never early.
int pollTimeout(duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

expected<int> listenAt(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return error::fromErrno(ENAMETOOLONG, "listen " + path);
  std::memcpy(sa.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error::fromErrno(errno, "socket");
  // A socket file left by an instance that crashed; the CLI folder is ours.
  ::unlink(path.c_str());
  // The folder is private already; the socket is made so as well, before
  // anyone learns its name.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    error err = error::fromErrno(errno, "listen " + path);
    ::close(fd);
    return err;
  }
  return fd;
}

}  // namespace

struct server::listener {
  int fd;
};

// The termination signals are blocked in every thread to come, and handed
// to the server as a descriptor it can wait on.
expected<std::unique_ptr<server>> server::open(duration idleExit) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (int errnum = pthread_sigmask(SIG_BLOCK, &set, nullptr)) return error::fromErrno(errnum, "sigmask");
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) return error::fromErrno(errno, "signalfd");
  return std::unique_ptr<server>(new server(idleExit, fd));
}

server::~server() { ::close(static_cast<int>(terminated_)); }

// endpoint.json goes before the socket, so that it never points at a socket
// that is gone.
error server::serve(const std::string& cliFolder, const std::string& token) {
  if (token.empty()) return serveClients(nullptr, token);
  std::string socketPath = joinPath({cliFolder, "app.sock"});
  expected<int> fd = listenAt(socketPath);
  if (!fd) return fd.err();
  error err;
  listener socket{*fd};
  if (expected<std::unique_ptr<endpointPublisher>> endpoint = endpointPublisher::open(cliFolder, socketPath, token))
    err = serveClients(&socket, token);
  else
    err = endpoint.err();
  ::close(*fd);
  ::unlink(socketPath.c_str());
  return err;
}

error server::serveClients(listener* l, const std::string& token) {
  int listenFd = l ? l->fd : -1, signalFd = static_cast<int>(terminated_);
  int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd < 0) return error::fromErrno(errno, "eventfd");
  wake_ = wakeFd;
  error err;
  auto idleSince = std::chrono::steady_clock::now();
  while (true) {
    if (reap() && clients_.empty()) idleSince = std::chrono::steady_clock::now();
    int timeout = -1;
    if (clients_.empty()) {
      duration left = idleExit_ - (std::chrono::steady_clock::now() - idleSince);
      if (left <= duration::zero()) break;
      timeout = pollTimeout(left);
    }
    // poll passes over a negative descriptor, so -1 listens to nothing.
    pollfd fds[] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      err = error::fromErrno(errno, "poll");
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
    }
    // A client that gave up while queued fails the accept; the next poll
    // tries again.
    if (fds[2].revents)
      if (int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) start(socketConnection(fd), token);
  }
  stopAll();
  ::close(wakeFd);
  return err;
}

void server::wakeUp(intptr_t wake) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(static_cast<int>(wake), &one, sizeof one);
}

// The server stops on a termination signal, which every thread blocks and it
// alone reads.
void requestStop() { ::kill(::getpid(), SIGTERM); }

}  // namespace zorvane::demo
