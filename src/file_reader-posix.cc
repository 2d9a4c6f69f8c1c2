#include "file_reader.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_streams.h"

namespace zorvane {

namespace {

// Only a regular file is read: a FIFO would block the relay for ever, and a
// device such as /dev/zero would fill its memory. A file too large for the
// memory available is unreadable too.
expected<std::string> readRegular(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return error::fromErrno(errno, "stat " + path);
  if (!S_ISREG(st.st_mode)) return error::make("read " + path + ": not a regular file");
  fdReader in(fd, path);
  std::string contents;
  char buf[65536];
  readResult r;
  try {
    do {
      r = in.Read(buf, sizeof buf);
      contents.append(buf, r.n);
    } while (!r.eof && !r.err);
  } catch (const std::bad_alloc&) {
    return error::fromErrno(ENOMEM, "read " + path);
  }
  if (r.err) return r.err;
  return contents;
}

}  // namespace

expected<std::string> osFS::ReadFile(const std::string& path) const {
  // Opening a FIFO without O_NONBLOCK would wait for a writer.
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return error::fromErrno(errno, "open " + path);
  expected<std::string> contents = readRegular(fd, path);
  ::close(fd);
  return contents;
}

}  // namespace zorvane
