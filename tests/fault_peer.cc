/*
 * Plays a scripted application on a Unix-domain socket. The constructor binds, listens and starts
 * one accepting thread; each accepted connection gets its own thread, which walks the shared,
 * unchanging script and records the lines it reads. While these threads run, mu_ guards the
 * connection lists and recorded lines, because the test's thread may also accept through
 * received(). Teardown stops the accepting thread first, then wakes and joins the connection
 * threads, and closes the descriptors last.
 */
#include "fault_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "compat-posix.h"
#include "json_writer.h"

namespace zorvane::e2e {

namespace {

// Reads up to and including the next line feed; false when the stream ends
// first (whatever arrived of the line is dropped).
bool readUntilLineFeed(int fd, std::string& pending, std::string& line) {
  // One recv may bring several lines or part of one, so the surplus stays in pending for the next
  // call: "a\nb" yields "a\n" and leaves "b".
  while (true) {
    size_t end = pending.find('\n');
    if (end != std::string::npos) {
      line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      return true;
    }
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buf, static_cast<size_t>(n));
  }
}

bool sendAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    // MSG_NOSIGNAL turns a relay that has already closed into a failed send, where SIGPIPE could
    // end the whole test process. A short write resumes from done.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string textFrame(const char* kind, const std::string& text) {
  return jsonObject().str("t", kind).str("d", text).text() + "\n";
}

// Binds the socket `fd` to `path`, making its folders; a path too long for a
// socket address is bound through the short alias of its folder.
bool bindAt(int fd, const std::string& path) {
  std::filesystem::path at = path;
  std::error_code ignored;
  std::filesystem::create_directories(at.parent_path(), ignored);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::string name = path;
  int folder = -1;
  if (path.size() >= sizeof sa.sun_path) {
    folder = openFolderAlias(at.parent_path(), name);
    if (folder < 0) return false;
    name += "/" + at.filename().string();
  }
  // The strict comparison leaves room for the terminating zero, which comes from sa's zero
  // initialisation, since memcpy copies only the name.
  bool bound = name.size() < sizeof sa.sun_path;
  if (bound) {
    std::memcpy(sa.sun_path, name.data(), name.size());
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  if (folder >= 0) ::close(folder);
  return bound;
}

}  // namespace

step readLine() { return {step::kind::readLine, {}, {}}; }
step readInput() { return {step::kind::readInput, {}, {}}; }
step send(std::string bytes) { return {step::kind::send, std::move(bytes), {}}; }
step pause(std::chrono::milliseconds wait) { return {step::kind::pause, {}, wait}; }
step hold() { return {step::kind::hold, {}, {}}; }
step stall() { return {step::kind::stall, {}, {}}; }
step repeat(std::string bytes, size_t times) { return {step::kind::repeat, std::move(bytes), {}, times}; }
step echoLine() { return {step::kind::echoLine, {}, {}}; }

std::string outFrame(const std::string& text) { return textFrame("out", text); }
std::string errFrame(const std::string& text) { return textFrame("err", text); }
std::string exitFrame(int64_t code) { return jsonObject().str("t", "exit").integer("code", code).text() + "\n"; }

std::vector<step> answer(std::vector<std::string> frames) {
  std::vector<step> script = {readLine()};
  for (std::string& f : frames) script.push_back(send(std::move(f)));
  return script;
}

void staleSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Closing a bound socket leaves its file behind, and without a listen call a connect to it is
  // refused.
  bindAt(fd, path);
  ::close(fd);
}

faultPeer::faultPeer(std::string socketPath, std::vector<step> script)
    : path_(std::move(socketPath)), script_(std::move(script)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  if (!bindAt(fd, path_) || ::listen(fd, 256) != 0) {
    ::close(fd);
    return;
  }
  // Set only once listen has succeeded, so listening() is false after any earlier failure, and
  // before the thread starts, since acceptLoop reads it without the lock.
  listenFd_ = fd;
  acceptor_ = std::thread([this] { acceptLoop(); });
}

faultPeer::~faultPeer() {
  if (acceptor_.joinable()) {
    char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    acceptor_.join();
  }
  {
    // Shutdown makes blocked recv, send and poll calls return, which ends hold and stall; a pause
    // still runs its full time. The lock is released before the joins because keep needs it.
    std::lock_guard lock(mu_);
    for (int fd : connFds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : conns_) t.join();
  for (int fd : connFds_) ::close(fd);
  for (int fd : {listenFd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
  ::unlink(path_.c_str());
}

std::string faultPeer::endpointJSON(const std::string& token) const {
  return jsonObject().str("pipe", path_).str("token", token).text();
}

std::vector<std::vector<std::string>> faultPeer::received() {
  std::lock_guard lock(mu_);
  // Connections may still sit in the listen queue when the test asks; taking them here makes the
  // count independent of when the accepting thread runs.
  acceptWaiting();
  return received_;
}

void faultPeer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    std::lock_guard lock(mu_);
    acceptWaiting();
  }
}

// Accepts every connection waiting; under mu_, so that `received` counts
// each connection exactly once whichever thread accepts it.
void faultPeer::acceptWaiting() {
  while (true) {
    // The listening socket is non-blocking, so this fails once the queue is empty instead of
    // waiting with mu_ held. Linux doesn't pass that flag on to accepted sockets, so play can use
    // blocking calls.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    connFds_.push_back(fd);
    received_.emplace_back();
    size_t index = received_.size() - 1;
    // The thread gets an index, not a reference, because received_ may reallocate as further
    // connections arrive.
    conns_.emplace_back([this, fd, index] { play(fd, index); });
  }
}

void faultPeer::play(int fd, size_t index) {
  std::string pending, line;
  auto keep = [&] {
    std::lock_guard lock(mu_);
    received_[index].push_back(line);
  };
  for (const step& s : script_) {
    switch (s.what) {
      case step::kind::readLine:
        if (!readUntilLineFeed(fd, pending, line)) return;
        keep();
        break;
      case step::kind::readInput:
        // The in-end line is kept too, so empty input after a readLine step leaves two lines: the
        // hello and in-end.
        do {
          if (!readUntilLineFeed(fd, pending, line)) return;
          keep();
        } while (!line.starts_with("{\"t\":\"in-end\""));
        break;
      case step::kind::send:
        if (!sendAll(fd, s.bytes)) return;
        break;
      case step::kind::pause:
        std::this_thread::sleep_for(s.wait);
        break;
      case step::kind::hold:
        while (readUntilLineFeed(fd, pending, line)) keep();
        return;
      case step::kind::stall: {
        // Whatever the relay sends piles up unread; its close (or the
        // destructor's shutdown) shows as a hang-up.
        pollfd p = {fd, POLLRDHUP, 0};
        // POLLIN is not asked for, so unread input doesn't end the wait.
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return;
      }
      case step::kind::repeat:
        // Sending one buffer again and again keeps huge output cheap: 65536 bytes 6400 times is
        // 400 MiB from a single 64 KiB string.
        for (size_t i = 0; i < s.times; ++i)
          if (!sendAll(fd, s.bytes)) return;
        break;
      case step::kind::echoLine:
        if (!sendAll(fd, outFrame(line))) return;
        break;
    }
  }
  // The end of the script ends the conversation; the descriptor itself is
  // closed by the destructor, so its number is never reused under us.
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace zorvane::e2e
