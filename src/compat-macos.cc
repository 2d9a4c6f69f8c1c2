// macOS's side of compat.h: the only code that nothing but a macOS build
// compiles. macOS has neither SOCK_CLOEXEC, MSG_NOSIGNAL, SO_PEERCRED, pipe2
// nor closefrom, and tells the executable's path through dyld.
#include "compat.h"
#include "path.h"

#include <fcntl.h>
#include <mach-o/dyld.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zorvane {

const char kGoos[] = "darwin";
const char kConfigFolderVariable[] = "";
const pathStyle kHostPaths = pathStyle::slash;
const char* const kStreamNames[3] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
const char* const kConfigBelowHome = "/Library/Application Support";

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

int openPipe(int ends[2]) {
  if (::pipe(ends) != 0) return -1;
  for (int i = 0; i < 2; ++i) ::fcntl(ends[i], F_SETFD, FD_CLOEXEC);
  return 0;
}

// Every descriptor up to the process's limit, one call each: macOS has no
// call that closes a range.
void closeDescriptorsFrom(int lowest) {
  for (int fd = lowest, end = ::getdtablesize(); fd < end; ++fd) ::close(fd);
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
