#include "file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "fd_streams.h"

namespace zorvane {

expected<std::string> osFS::ReadFile(const std::string& path) const {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return error::fromErrno(errno, "open " + path);
  fdReader in(fd, path);
  std::string contents;
  char buf[65536];
  readResult r;
  do {
    r = in.Read(buf, sizeof buf);
    contents.append(buf, r.n);
  } while (!r.eof && !r.err);
  ::close(fd);
  if (r.err) return r.err;
  return contents;
}

}  // namespace zorvane
