// Reading whole files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "expected.h"
#include "streams.h"

namespace zorvane {

// The largest file read. The application writes the CLI folder's files
// itself and keeps them small (the help files, the largest, hold a few hundred
// KiB); a larger one is damaged or not the application's, and reading it
// whole would cost seconds and gigabytes on every call.
inline constexpr size_t kFileLimit = 16 << 20;

class fileReader {
 public:
  virtual ~fileReader() = default;
  // The whole regular file, or an error: the platform's with its errno, or
  // one that is not a permission failure for anything but a regular file
  // and for a file larger than kFileLimit.
  virtual expected<std::string> ReadFile(const std::string& path) const = 0;
};

// Reads from the file system.
class osFS : public fileReader {
 public:
  expected<std::string> ReadFile(const std::string& path) const override;
};

// The whole of the open file `path`, which the system sizes as `size` bytes,
// read by `read` to its end; an error for a file larger than kFileLimit, or
// too large for the memory available.
expected<std::string> readWhole(uint64_t size, const std::function<readResult(char*, size_t)>& read,
                                const std::string& path);

}  // namespace zorvane
