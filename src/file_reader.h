// Reading whole files.
#pragma once

#include <cstddef>
#include <string>

#include "expected.h"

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

}  // namespace zorvane
