// Linux's side of compat.h.
#include "compat.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorvane {

const char kGoos[] = "linux";
const char kConfigBelowHome[] = "/.config";
const bool kHonoursXdgConfigHome = true;

int openLocalSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

ssize_t sendNoSignal(int fd, const char* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

int peerUid(int fd, uid_t& uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  uid = cred.uid;
  return 0;
}

int openPipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC); }

int closeOthersOnSpawn(posix_spawnattr_t&, posix_spawn_file_actions_t& actions) {
  return ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
}

std::string startPath() {
  for (size_t size = 256;; size *= 2) {
    std::string path(size, '\0');
    ssize_t n = ::readlink("/proc/self/exe", path.data(), size);
    if (n < 0) return "";
    // A link that fills the buffer may have been cut short.
    if (static_cast<size_t>(n) < size) {
      path.resize(n);
      return path;
    }
  }
}

}  // namespace zorvane
