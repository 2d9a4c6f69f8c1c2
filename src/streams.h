// Byte streams: the relay's standard streams and its connection to the
// application are all seen through these.
#pragma once

#include <cstddef>
#include <string_view>

#include "error.h"

namespace zorvane {

// What one read gave: a count of bytes and, possibly with them, the end of
// the input or an error.
struct readResult {
  size_t n = 0;
  bool eof = false;
  error err;
};

class byteReader {
 public:
  virtual ~byteReader() = default;
  virtual readResult Read(char* buf, size_t size) = 0;
};

class byteWriter {
 public:
  virtual ~byteWriter() = default;
  // Writes every byte of `data`, or fails.
  virtual error Write(std::string_view data) = 0;
};

// A connection to the application. Close may be called from another thread
// while a Read or Write is pending, and makes it fail at once.
class connection : public byteReader, public byteWriter {
 public:
  virtual void Close() = 0;
};

}  // namespace zorvane
