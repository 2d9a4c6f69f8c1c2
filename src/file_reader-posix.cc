#include "file_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_streams.h"

namespace zorvane {

namespace {

// Only a regular file is read: a FIFO would block the relay for ever, and a
// device such as /dev/zero would fill its memory. So is a file above
// kFileLimit, or one too large for the memory available.
//
// The file's size sizes one buffer, with a byte more to meet its end; a file
// that the system sizes as empty (those of /proc) or that grows meanwhile
// gets a larger one, never beyond the limit.
expected<std::string> readRegular(int fd, const std::string& path) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return error::fromErrno(errno, "stat " + path);
  if (!S_ISREG(st.st_mode)) return error::make("read " + path + ": not a regular file");
  auto tooLarge = [&] { return error::make("read " + path + ": larger than " + std::to_string(kFileLimit) + " bytes"); };
  if (static_cast<uint64_t>(st.st_size) > kFileLimit) return tooLarge();
  fdReader in(fd, path);
  std::string contents;
  size_t used = 0;
  try {
    contents.resize(std::max<size_t>(st.st_size + 1, 4096));
    while (true) {
      if (used == contents.size()) {
        if (used > kFileLimit) return tooLarge();
        contents.resize(std::min(2 * used, kFileLimit + 1));
      }
      readResult r = in.Read(contents.data() + used, contents.size() - used);
      used += r.n;
      if (r.err) return r.err;
      if (r.eof) break;
    }
  } catch (const std::bad_alloc&) {
    return error::fromErrno(ENOMEM, "read " + path);
  }
  contents.resize(used);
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
