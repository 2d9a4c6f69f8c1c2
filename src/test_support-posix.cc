// The tests' helpers that start processes, make folders and sockets, and
// change users and namespaces, on POSIX systems.
#include "test_support-posix.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "compat-posix.h"

namespace zorvane {

std::optional<std::string> missingTool(const std::string& path, const std::string& package) {
  if (::access(path.c_str(), X_OK) == 0) return std::nullopt;
  return path + " is missing (Debian package " + package + ")";
}

bool underEmulator() {
  utsname self;
  std::string kernel = readFile("/proc/sys/kernel/arch");
  if (!kernel.empty() && kernel.back() == '\n') kernel.pop_back();
  return ::uname(&self) == 0 && !kernel.empty() && kernel != self.machine;
}

tempFolder::tempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorvane-test-XXXXXX").string();
  std::error_code ec;
  if (::mkdtemp(pattern.data()) && ::chmod(pattern.c_str(), 0755) == 0)
    path_ = std::filesystem::canonical(pattern, ec).string();
}

tempFolder::~tempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

scopedEnv::scopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = ::getenv(name)) old_ = old;
  value ? ::setenv(name, value, 1) : ::unsetenv(name);
}

scopedEnv::~scopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }


bool waitForFile(const std::string& path) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    if (::access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}


childProcess::childProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  // Everything the child touches is made before fork: a process with
  // threads may only make system calls between fork and exec.
  std::vector<char*> argp = cArray(argv), envp = cArray(env);
  sigset_t none;
  sigemptyset(&none);
  pid_ = ::fork();
  if (pid_ != 0) {
    ended_ = pid_ < 0;
    return;
  }
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
  closeDescriptorsFrom(3);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(argp[0], argp.data(), envp.data());
  ::_exit(127);
}

childProcess::~childProcess() {
  if (!ended_) stop();
}

void childProcess::signal(int sig) const {
  if (!ended_) ::kill(pid_, sig);
}

int childProcess::wait() {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !ended_ && std::chrono::steady_clock::now() < end;) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

int childProcess::stop() {
  signal(SIGTERM);
  int status = wait();
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ended_ = true;
  }
  return status;
}

// Sockets that started programs do not inherit. Portable: macOS has no
// SOCK_CLOEXEC, and no test starts a program between the two calls.
std::pair<std::shared_ptr<connection>, std::shared_ptr<connection>> connectionPair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return {};
  for (int i = 0; i < 2; ++i) ::fcntl(fds[i], F_SETFD, FD_CLOEXEC);
  return {socketConnection(fds[0]), socketConnection(fds[1])};
}

fullListener::fullListener(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) return;
  std::memcpy(sa.sun_path, path.data(), path.size());
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (listener < 0) return;
  fds_.push_back(listener);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 0) != 0) return;
  // Clients that are never accepted, until one more would have to wait.
  while (fds_.size() < 64) {
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (client < 0) return;
    fds_.push_back(client);
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    if (::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      full_ = errno == EAGAIN;
      return;
    }
  }
}

fullListener::~fullListener() {
  for (int fd : fds_) ::close(fd);
}

// As root, setgid and setuid set the real, effective and saved ids alike.
bool becomeUser(uid_t user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
}

// Namespaces are Linux's: elsewhere the tests that need them are skipped.
#if defined(__linux__)
bool enterUserNamespace() { return ::unshare(CLONE_NEWUSER) == 0; }

bool hideProc() {
  return ::unshare(CLONE_NEWNS | (::geteuid() ? CLONE_NEWUSER : 0)) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}
#else
bool enterUserNamespace() { return false; }
bool hideProc() { return false; }
#endif

}  // namespace zorvane
