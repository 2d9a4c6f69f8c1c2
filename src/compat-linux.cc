// Linux's side of compat.h and compat-posix.h.
#include "compat-posix.h"
#include "data_folder.h"
#include "path.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "file_reader.h"

namespace zorvane {

const char kGoos[] = "linux";
const pathStyle kHostPaths = pathStyle::slash;
const dataFolderRules& kHostRules = kLinuxRules;
const char* const kStreamNames[3] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};

int openLocalSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

ssize_t sendNoSignal(int fd, const char* data, size_t size) { return ::send(fd, data, size, MSG_NOSIGNAL); }

int peerUid(int fd, uid_t& uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return -1;
  uid = cred.uid;
  return 0;
}

namespace {

// The kernel's setting, or its default when it cannot be read (no /proc).
uid_t overflowUid() {
  expected<std::string> text = osFS().ReadFile("/proc/sys/kernel/overflowuid");
  if (!text) return 65534;
  char* end = nullptr;
  unsigned long uid = std::strtoul(text->c_str(), &end, 10);
  return end == text->c_str() ? 65534 : static_cast<uid_t>(uid);
}

// Whether a range of this namespace's uid map holds `uid`: lines of "first
// uid inside, first uid outside, count". A map that cannot be read (no
// /proc) maps nothing, so that a peer shown as the overflow uid stays unknown.
bool mappedHere(uid_t uid) {
  expected<std::string> map = osFS().ReadFile("/proc/self/uid_map");
  if (!map) return false;
  const char* text = map->c_str();
  while (true) {
    char* end;
    unsigned long long range[3];
    for (unsigned long long& value : range) {
      value = std::strtoull(text, &end, 10);
      if (end == text) return false;
      text = end;
    }
    if (uid >= range[0] && uid - range[0] < range[2]) return true;
  }
}

}  // namespace

bool standsForUnmappedUser(uid_t uid) { return uid == overflowUid() && !mappedHere(uid); }

int openFolderAlias(const std::string& folder, std::string& alias) {
  int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  alias = "/proc/self/fd/" + std::to_string(fd);
  struct stat named, opened;
  if (::stat(alias.c_str(), &named) != 0 || ::fstat(fd, &opened) != 0 || named.st_dev != opened.st_dev ||
      named.st_ino != opened.st_ino) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

int waitReady(int fd, short events) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, -1) < 0 ? -1 : p.revents;
}

int openPipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC); }

void closeDescriptorsFrom(int lowest) { ::closefrom(lowest); }

// The password file is read directly: the C library's lookup cannot load
// its name services into a static program.
std::string userName(uid_t uid) {
  expected<std::string> passwd = osFS().ReadFile("/etc/passwd");
  if (!passwd) return "";
  // Lines of "name:password:uid:...".
  std::string id = std::to_string(uid);
  for (std::string_view text = *passwd; !text.empty();) {
    size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    size_t name = line.find(':'), password = line.find(':', name + 1);
    if (password == std::string_view::npos) continue;
    std::string_view rest = line.substr(password + 1);
    if (rest.substr(0, rest.find(':')) == id) return std::string(line.substr(0, name));
  }
  return "";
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
