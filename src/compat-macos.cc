// macOS's side of compat.h and compat-posix.h: the only code that nothing but
// a macOS build compiles. macOS has neither SOCK_CLOEXEC, MSG_NOSIGNAL,
// SO_PEERCRED, pipe2 nor closefrom, tells the executable's path through dyld,
// and cannot poll() a terminal.
#include "compat-posix.h"
#include "data_folder.h"
#include "path.h"

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/sysctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace zorvane {

const char kGoos[] = "darwin";
const pathStyle kHostPaths = pathStyle::slash;
const dataFolderRules& kHostRules = kMacRules;
const char* const kStreamNames[3] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};

// The flags are set right after the socket is made, before anything can be
// launched: launching happens on the relay's only thread.
int openLocalSocket() {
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
}

// SO_NOSIGPIPE, set once by openLocalSocket, stands for MSG_NOSIGNAL.
ssize_t sendNoSignal(int fd, const char* data, size_t size) { return ::send(fd, data, size, 0); }

int peerUid(int fd, uid_t& uid) {
  gid_t gid;
  return ::getpeereid(fd, &uid, &gid);
}

// As for the socket, no other thread can launch between the two steps.
// macOS has no user namespaces.
bool standsForUnmappedUser(uid_t) { return false; }

int openFolderAlias(const std::string&, std::string&) {
  errno = EINVAL;
  return -1;
}

// The standard streams lie below FD_SETSIZE, as select() needs.
int waitReady(int fd, short events) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  int n = ::select(fd + 1, events & POLLIN ? &set : nullptr, events & POLLOUT ? &set : nullptr, nullptr, nullptr);
  return n < 0 ? -1 : events;
}

int openPipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  for (int i = 0; i < 2; ++i) ::fcntl(ends[i], F_SETFD, FD_CLOEXEC);
  return 0;
}

// Every descriptor that the process may hold, one call each: macOS has no
// call that closes a range. The bound is not the soft limit, under which a
// descriptor opened before the limit was lowered stays open, but the hard
// limit, or, when that is infinite or lower, the kernel's limit per process,
// which no soft limit may exceed.
void closeDescriptorsFrom(int lowest) {
  rlimit limit{};
  rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_max : RLIM_INFINITY;
  int perProcess = 0;
  size_t size = sizeof perProcess;
  int name[] = {CTL_KERN, KERN_MAXFILESPERPROC};
  rlim_t kernels = ::sysctl(name, 2, &perProcess, &size, nullptr, 0) == 0 && perProcess > 0 ? perProcess : OPEN_MAX;
  if (end == RLIM_INFINITY || end < kernels) end = kernels;
  for (rlim_t fd = lowest; fd < end && fd <= INT_MAX; ++fd) ::close(static_cast<int>(fd));
}

std::string userName(uid_t uid) {
  struct passwd entry, *found = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) != 0 || !found) return "";
  return found->pw_name;
}

std::string startPath() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return "";
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace zorvane
