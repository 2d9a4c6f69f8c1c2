// Reading whole files.
#pragma once

#include <string>

#include "expected.h"

namespace zorvane {

class fileReader {
 public:
  virtual ~fileReader() = default;
  // The whole regular file, or an error: the platform's with its errno, or
  // one that is not a permission failure for anything but a regular file.
  virtual expected<std::string> ReadFile(const std::string& path) const = 0;
};

// Reads from the file system.
class osFS : public fileReader {
 public:
  expected<std::string> ReadFile(const std::string& path) const override;
};

}  // namespace zorvane
