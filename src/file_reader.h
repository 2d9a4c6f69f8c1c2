// Reading whole files.
#pragma once

#include <string>

#include "expected.h"

namespace zorvane {

class fileReader {
 public:
  virtual ~fileReader() = default;
  // The whole file, or an error that keeps the platform's errno.
  virtual expected<std::string> ReadFile(const std::string& path) const = 0;
};

// Reads from the file system.
class osFS : public fileReader {
 public:
  expected<std::string> ReadFile(const std::string& path) const override;
};

}  // namespace zorvane
