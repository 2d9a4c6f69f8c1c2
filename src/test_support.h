// Substitutes for the outside world, shared by the tests.
#pragma once

#include <string>
#include <vector>

#include "streams.h"

namespace zorvane {

// Hands out its bytes in reads of at most `chunk` bytes, then the end.
class stringReader : public byteReader {
 public:
  explicit stringReader(std::string data, size_t chunk = SIZE_MAX) : data_(std::move(data)), chunk_(chunk) {}
  readResult Read(char* buf, size_t size) override;

 private:
  std::string data_;
  size_t chunk_, pos_ = 0;
};

// Collects what is written to it.
class stringWriter : public byteWriter {
 public:
  error Write(std::string_view data) override {
    text += data;
    return {};
  }
  std::string text;
};

}  // namespace zorvane
