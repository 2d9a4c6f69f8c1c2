#include "file_reader.h"

#include <algorithm>
#include <cerrno>
#include <new>

namespace zorvane {

// The size sizes one buffer, with a byte more to meet the file's end; a file
// that the system sizes as empty (those of /proc) or that grows meanwhile
// gets a larger one, never beyond the limit.
expected<std::string> readWhole(uint64_t size, const std::function<readResult(char*, size_t)>& read,
                                const std::string& path) {
  auto tooLarge = [&] { return error::make("read " + path + ": larger than " + std::to_string(kFileLimit) + " bytes"); };
  if (size > kFileLimit) return tooLarge();
  std::string contents;
  size_t used = 0;
  try {
    contents.resize(std::max<size_t>(size + 1, 4096));
    while (true) {
      if (used == contents.size()) {
        if (used > kFileLimit) return tooLarge();
        contents.resize(std::min(2 * used, kFileLimit + 1));
      }
      readResult r = read(contents.data() + used, contents.size() - used);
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

}  // namespace zorvane
