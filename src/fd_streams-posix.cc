#include "fd_streams-posix.h"

#include <cerrno>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace zorvane {
namespace {

// A standard stream may have been left non-blocking by whoever shares it
// (programs built on event loops do it to a terminal); waiting for it keeps
// the relay's reads and writes blocking all the same. A descriptor that the
// wait calls invalid fails: the call would fail again, and the wait answer
// at once, for ever. One in error is tried once more, so that the call says
// what the error is (EPIPE for a pipe whose reader has gone); when the call
// would block again, `inError` makes the next wait fail.
error waitFor(readyWait wait, int fd, short events, const std::string& name, bool& inError) {
  if (inError) return error::fromErrno(EIO, "poll " + name);
  int revents;
  while ((revents = wait(fd, events)) < 0)
    if (errno != EINTR) return error::fromErrno(errno, "poll " + name);
  if (revents & POLLNVAL) return error::fromErrno(EBADF, "poll " + name);
  inError = revents & POLLERR;
  return {};
}

bool wouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

// A reader that has gone ends the relay as it ends any program in a pipeline,
// even when SIGPIPE came ignored or blocked from the parent: otherwise output
// that nobody reads would be thrown away and the relay could exit 0.
void dieOfBrokenPipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t brokenPipe;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &brokenPipe, nullptr);
  ::raise(SIGPIPE);
}

}  // namespace

fdReader::fdReader(int fd, std::string name, std::shared_ptr<state> s)
    : fd_(fd), name_(std::move(name)), state_(s ? std::move(s) : std::make_shared<state>()) {}

fdWriter::fdWriter(int fd, std::string name, std::shared_ptr<state> s)
    : fd_(fd), name_(std::move(name)), state_(s ? std::move(s) : std::make_shared<state>()) {}

readResult fdReader::Read(char* buf, size_t size) {
  // An empty read would come back as 0, which means the end.
  if (size == 0) return {};
  bool inError = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, size);
    if (n > 0) return {static_cast<size_t>(n), false, {}};
    if (n == 0) return {0, true, {}};
    if (errno == EINTR) continue;
    if (!wouldBlock(errno)) return {0, false, error::fromErrno(errno, "read " + name_)};
    if (error err = waitFor(state_->wait, fd_, POLLIN, name_, inError)) return {0, false, err};
  }
}

error fdWriter::Write(std::string_view data) {
  bool inError = false;
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(n);
      continue;
    }
    if (n == 0) return error::fromErrno(ENOSPC, "write " + name_);
    if (errno == EINTR) continue;
    if (errno == EPIPE) dieOfBrokenPipe();
    if (!wouldBlock(errno)) return error::fromErrno(errno, "write " + name_);
    if (error err = waitFor(state_->wait, fd_, POLLOUT, name_, inError)) return err;
  }
  return {};
}

// An interrupted close has closed the descriptor all the same (Linux), or
// leaves it to the exit (macOS); it is not made again, as another thread's
// descriptor may by then have the number.
error fdWriter::Close() {
  if (::close(fd_) == 0 || errno == EBADF || errno == EINTR) return {};
  return error::fromErrno(errno, "close " + name_);
}

}  // namespace zorvane
