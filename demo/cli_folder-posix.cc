#include "cli_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

#include "path.h"

namespace zorvane::demo {

namespace {

error makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The umask may have narrowed the mode past use.
    if (::chmod(path.c_str(), 0700) != 0) return error::fromErrno(errno, "chmod " + path);
  } else if (errno != EEXIST) {
    return error::fromErrno(errno, "mkdir " + path);
  }
  return {};
}

}  // namespace

error makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    if (error err = makeFolder(path.substr(0, slash))) return err;
  return makeFolder(path);
}

expected<bool> claimCliFolder(const std::string& cliFolder) {
  std::string path = joinPath({cliFolder, "app.lock"});
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return error::fromErrno(errno, "open " + path);
  // The descriptor stays open, and so the lock held, for the process's life;
  // the kernel lets go of both when it ends, however it ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  int errnum = errno;
  ::close(fd);
  if (errnum == EWOULDBLOCK) return false;
  return error::fromErrno(errnum, "lock " + path);
}

}  // namespace zorvane::demo
