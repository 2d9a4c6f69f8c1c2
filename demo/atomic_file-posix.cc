#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zorvane::demo {

namespace {

error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno != EINTR) return error::fromErrno(errno, "write " + path);
    if (n > 0) data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

error writeFileAtomic(const std::string& path, std::string_view data) {
  // One writer per CLI folder (it is locked), so a fixed name cannot clash;
  // one left over by a crash is simply overwritten.
  std::string temp = path + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return error::fromErrno(errno, "open " + temp);
  // The umask may have narrowed the mode, and a leftover file may have another.
  error err = ::fchmod(fd, 0600) != 0 ? error::fromErrno(errno, "chmod " + temp) : writeAll(fd, data, temp);
  if (::close(fd) != 0 && !err) err = error::fromErrno(errno, "close " + temp);
  if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = error::fromErrno(errno, "rename " + temp);
  if (err) ::unlink(temp.c_str());
  return err;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace zorvane::demo
