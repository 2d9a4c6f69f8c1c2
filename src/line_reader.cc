#include "line_reader.h"

#include <algorithm>
#include <cstring>

namespace zorvane {

const error& errUnexpectedEnd = error::sentinel("unexpected EOF");
const error& errLineTooLarge = error::sentinel("line too large for the memory available");

lineReader::lineReader(byteReader& in, size_t size)
    : in_(in), buf_(new char[size]), size_(size) {}

bool lineReader::gather(const char* bytes, size_t n) {
  if (longSize_ + n > longCap_) {
    size_t cap = std::max(longCap_ * 2, longSize_ + n);
    char* grown = static_cast<char*>(std::realloc(long_.get(), cap));
    if (!grown) return false;
    long_.release();
    long_.reset(grown);
    longCap_ = cap;
  }
  std::memcpy(long_.get() + longSize_, bytes, n);
  longSize_ += n;
  return true;
}

error lineReader::readLine(std::span<char>& line) {
  bool gathering = false;
  longSize_ = 0;
  while (true) {
    char* begin = buf_.get() + start_;
    if (auto* nl = static_cast<char*>(std::memchr(begin, '\n', end_ - start_))) {
      size_t len = static_cast<size_t>(nl - begin) + 1;
      start_ += len;
      if (!gathering) {
        line = std::span<char>(begin, len);
      } else {
        if (!gather(begin, len)) return errLineTooLarge;
        line = std::span<char>(long_.get(), longSize_);
      }
      return {};
    }
    if (end_ - start_ == size_) {
      if (!gather(begin, size_)) return errLineTooLarge;
      gathering = true;
      start_ = end_ = 0;
    } else if (start_ > 0) {
      std::memmove(buf_.get(), begin, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    readResult r = in_.Read(buf_.get() + end_, size_ - end_);
    end_ += r.n;
    if (r.err) return r.err;
    if (r.eof && r.n == 0) {
      start_ = end_ = 0;
      return errUnexpectedEnd;
    }
  }
}

}  // namespace zorvane
