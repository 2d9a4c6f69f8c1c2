#include "server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "conversation.h"
#include "dialer.h"

namespace zorvane::demo {

namespace {

// Milliseconds for poll, rounded up so that a wake-up is never early.
int pollTimeout(duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

server::server(duration idleExit, int signalFd) : idleExit_(idleExit), signalFd_(signalFd) {}

error server::serve(int listenFd, const std::string& token) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return error::fromErrno(errno, "eventfd");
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
    pollfd fds[] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {listenFd, POLLIN, 0}};
    if (::poll(fds, 3, timeout) < 0 && errno != EINTR) {
      err = error::fromErrno(errno, "poll");
      break;
    }
    if (fds[0].revents) break;
    if (fds[1].revents) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
    }
    if (fds[2].revents) accept(listenFd, token);
  }
  stopAll();
  ::close(wakeFd_);
  return err;
}

void server::accept(int listenFd, const std::string& token) {
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;  // such as a client that gave up while queued; the next poll tries again
  uint64_t id = nextId_++;
  std::shared_ptr<connection> conn = socketConnection(fd);
  std::thread thread([this, id, conn, &token] {
    converse(*conn, token, stop_);
    conn->Close();  // the client sees the end now, not when the thread is joined
    {
      std::lock_guard<std::mutex> lock(mu_);
      finished_.push_back(id);
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  });
  clients_.emplace(id, client{std::move(thread), std::move(conn)});
}

// Joins the threads that have finished; true when there were any.
bool server::reap() {
  std::vector<uint64_t> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
  }
  for (uint64_t id : done) clients_.extract(id).mapped().thread.join();
  return !done.empty();
}

void server::stopAll() {
  stop_.stop();
  // Closing wakes a thread blocked on its client; the connection itself
  // lives on until the thread lets go of it.
  for (auto& [id, c] : clients_) c.conn->Close();
  for (auto& [id, c] : clients_) c.thread.join();
  clients_.clear();
}

}  // namespace zorvane::demo
