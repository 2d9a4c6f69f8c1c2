#include "relay_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace zorvane::e2e {

namespace {

constexpr auto kStep = std::chrono::milliseconds(5);

// A descriptor closed with its owner.
struct ownedFd {
  int fd = -1;
  ownedFd() = default;
  explicit ownedFd(int fd) : fd(fd) {}
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The terminal side and the test's side of a new pseudo-terminal, raw, so
// that the bytes come through as written (no line feed turned into CR LF).
// The load tests open terminals from many threads at once: ptsname's static
// buffer would hand one thread another's terminal, so ptsname_r.
bool openTerminal(ownedFd& mine, ownedFd& theirs) {
  mine.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (mine.fd < 0 || ::grantpt(mine.fd) != 0 || ::unlockpt(mine.fd) != 0) return false;
  char name[128];
  if (::ptsname_r(mine.fd, name, sizeof name) != 0) return false;
  theirs.fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (theirs.fd < 0) return false;
  termios mode;
  if (::tcgetattr(theirs.fd, &mode) != 0) return false;
  ::cfmakeraw(&mode);
  return ::tcsetattr(theirs.fd, TCSANOW, &mode) == 0;
}

bool makePipe(ownedFd& readEnd, ownedFd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.fd = fds[0];
  writeEnd.fd = fds[1];
  return true;
}

// Makes standard input, a terminal, the controlling terminal of a session of
// its own, and goes on as a process in a background group of that session,
// ignoring SIGTTIN, so that every read of the terminal fails with EIO. The
// session's leader stays behind to pass the relay's end on as its own.
void moveToBackground() {
  if (::setsid() < 0 || ::ioctl(0, TIOCSCTTY, 0) != 0) ::_exit(126);
  pid_t relay = ::fork();
  if (relay < 0) ::_exit(126);
  if (relay > 0) {
    int status;
    while (::waitpid(relay, &status, 0) < 0)
      if (errno != EINTR) ::_exit(126);
    if (!WIFSIGNALED(status)) ::_exit(WEXITSTATUS(status));
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
    ::_exit(126);
  }
  if (::setpgid(0, 0) != 0) ::_exit(126);
  ::signal(SIGTTIN, SIG_IGN);
}

// Under the user-mode emulator a memory limit that the test sets would never
// reach the kernel: the emulator, which it would bind too, ignores it. There
// prlimit, a native program, sets it, with room for the emulator's own
// memory besides the relay's: qemu 7.2 takes about 255 MiB (the peak of an
// arm64 program that does nothing).
const bool kEmulated = underEmulator();
constexpr rlim_t kEmulatorSpace = rlim_t{256} << 20;

// The program to exec, then its arguments.
std::vector<std::string> commandLine(const invocation& call) {
  std::vector<std::string> line;
  if (kEmulated && call.addressSpace != RLIM_INFINITY)
    line = {"/usr/bin/prlimit", "--as=" + std::to_string(call.addressSpace + kEmulatorSpace), "--"};
  line.push_back(call.program);
  line.insert(line.end(), call.args.begin(), call.args.end());
  return line;
}

// The child's side between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeRelay(const invocation& call, int in, int out, int err, char* const argv[],
                              char* const envp[]) {
  if (::dup2(in, 0) < 0 || (out < 0 ? ::close(1) : ::dup2(out, 1)) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  ::close_range(3, ~0U, 0);
  if (!call.cwd.empty() && ::chdir(call.cwd.c_str()) != 0) ::_exit(126);
  if (call.user && !becomeUser(*call.user)) ::_exit(126);
  if (call.terminal == terminalInput::background) moveToBackground();
  rlimit memory{call.addressSpace, call.addressSpace};
  if (!kEmulated && call.addressSpace != RLIM_INFINITY && ::setrlimit(RLIMIT_AS, &memory) != 0) ::_exit(126);
  // The test ignores SIGPIPE for its own writes; the relay starts with the
  // disposition the call asks for, and no other signal blocked.
  ::signal(SIGPIPE, call.sigpipe == brokenPipeSignal::ignored ? SIG_IGN : SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  if (call.sigpipe == brokenPipeSignal::blocked) sigaddset(&mask, SIGPIPE);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

// Reads what is ready on `fd` into `into`; false once the stream has ended
// (a terminal whose every user has gone reports EIO).
bool drain(int fd, std::string& into) {
  char buf[65536];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Hands out the outputs and feeds the input until the outputs end or the
// deadline passes; false on the deadline. Standard output is not read before
// `outputFrom`.
bool pump(int outFd, int errFd, int inFd, const std::string& input, bool inputStaysOpen, outcome& result,
          std::chrono::steady_clock::time_point outputFrom, std::chrono::steady_clock::time_point deadline) {
  size_t written = 0;
  ownedFd inOwned(inFd), held;
  // Once all is written, the pipe is closed, or kept open but no longer polled.
  auto inputDone = [&] {
    if (inputStaysOpen) std::swap(held.fd, inOwned.fd);
    inOwned.reset();
  };
  if (inFd >= 0 && input.empty()) inputDone();
  while (outFd >= 0 || errFd >= 0) {
    auto now = std::chrono::steady_clock::now();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) return false;
    bool stalled = now < outputFrom;
    if (stalled) left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(outputFrom - now));
    pollfd fds[3] = {{stalled ? -1 : outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inOwned.fd, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
    if (fds[0].revents && !drain(outFd, result.out)) outFd = -1;
    if (fds[1].revents && !drain(errFd, result.err)) errFd = -1;
    if (fds[2].revents) {
      ssize_t n = ::write(inOwned.fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) inOwned.reset();
      if (written == input.size()) inputDone();
    }
  }
  return true;
}

// The child's exit status, or -1 when it did not end before the deadline;
// `signal` set when a signal ended it.
int reap(pid_t pid, std::chrono::steady_clock::time_point deadline, int& signal) {
  // Its outputs have ended, so it is usually exiting: look again soon, then
  // less and less often.
  auto step = std::chrono::microseconds(50);
  while (true) {
    int status;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid && WIFSIGNALED(status)) signal = WTERMSIG(status);
    if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (got < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(step);
    step = std::min<std::chrono::microseconds>(step * 2, kStep);
  }
}

}  // namespace

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

outcome runRelay(const invocation& call) {
  // Our own writes to a relay that stopped reading must fail, not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  outcome result;
  ownedFd inRead, inWrite, outMine, outTheirs, errRead, errWrite, inTerminal;
  bool ready = makePipe(errRead, errWrite);
  if (call.out == outputTo::terminal || call.out == outputTo::hungUpTerminal)
    ready = ready && openTerminal(outMine, outTheirs);
  if (call.out == outputTo::hungUpTerminal) outMine.reset();
  if (call.out == outputTo::pipe || call.out == outputTo::brokenPipe) ready = ready && makePipe(outMine, outTheirs);
  if (call.out == outputTo::brokenPipe) outMine.reset();
  if (call.out == outputTo::null) outTheirs.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (call.out == outputTo::full) outTheirs.fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (call.terminal != terminalInput::none) {
    ready = ready && openTerminal(inTerminal, inRead);
  } else if (call.input) {
    ready = ready && makePipe(inRead, inWrite) && ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK) == 0;
  } else {
    inRead.fd = ::open(call.inputPath.empty() ? "/dev/null" : call.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (!ready || (outTheirs.fd < 0 && call.out != outputTo::closed) || inRead.fd < 0) {
    result.err = "the test could not set up the relay's streams";
    return result;
  }

  std::vector<std::string> argvTexts = commandLine(call);
  std::vector<std::string> envTexts = call.env;
  // The kernel that the suite runs with (ZORVANE_SCAN), for the relay too.
  if (const char* scan = std::getenv("ZORVANE_SCAN")) envTexts.push_back(std::string("ZORVANE_SCAN=") + scan);
  std::vector<char*> argv = cArray(argvTexts), envp = cArray(envTexts);

  auto deadline = std::chrono::steady_clock::now() + call.limit;
  pid_t pid = ::fork();
  if (pid == 0) becomeRelay(call, inRead.fd, outTheirs.fd, errWrite.fd, argv.data(), envp.data());
  if (pid < 0) {
    result.err = "the test could not fork";
    return result;
  }
  inRead.reset();
  if (call.terminal == terminalInput::hungUp) inTerminal.reset();
  outTheirs.reset();
  errWrite.reset();
  int inFd = inWrite.fd;
  inWrite.fd = -1;  // the pump owns it now
  bool ended = pump(outMine.fd, errRead.fd, inFd, call.input.value_or(""), call.inputStaysOpen, result,
                    std::chrono::steady_clock::now() + call.outputStall, deadline);
  result.status = ended ? reap(pid, deadline, result.signal) : -1;
  if (result.status == -1) {
    result.timedOut = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return result;
}

std::string installRelay(const std::string& folder) {
  std::string bin = folder + "/app/resources/bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(ZORVANE_BINARY, bin + "/zorvane");
  return bin + "/zorvane";
}

bool canRunAs(uid_t user) {
  if (::geteuid() != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(becomeUser(user) ? 0 : 1);
  int status;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool succeeds(const std::string& program, std::vector<std::string> args) {
  invocation c;
  c.program = program;
  c.args = std::move(args);
  c.env = {"PATH=/usr/bin:/bin"};
  return runRelay(c).status == 0;
}

invocation sandbox::call(std::vector<std::string> args, outputTo out) const {
  invocation c;
  c.args = std::move(args);
  c.out = out;
  c.cwd = data.path();
  c.env = {"MUROX_CLI_USERDATA=" + data.path(), "HOME=" + home.path(), "PATH=/usr/bin:/bin", "PWD=" + data.path()};
  return c;
}

}  // namespace zorvane::e2e
