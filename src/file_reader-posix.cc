#include "file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_streams.h"

namespace zorvane {

namespace {

// Only a regular file is read: a FIFO would block the relay for ever, and a
// device such as /dev/zero would fill its memory.
expected<std::string> readRegular(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return error::fromErrno(errno, "stat " + path);
  if (!S_ISREG(st.st_mode)) return error::make("read " + path + ": not a regular file");
  fdReader in(fd, path);
  return readWhole(st.st_size, [&](char* buf, size_t room) { return in.Read(buf, room); }, path);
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
