#include "line_reader.h"

#include <cstring>

namespace zorvane {

const error errUnexpectedEnd = error::make("unexpected EOF");

lineReader::lineReader(byteReader& in, size_t size)
    : in_(in), buf_(new char[size]), size_(size) {}

error lineReader::readLine(std::string_view& line) {
  bool gathering = false;
  long_.clear();
  while (true) {
    char* begin = buf_.get() + start_;
    if (auto* nl = static_cast<char*>(std::memchr(begin, '\n', end_ - start_))) {
      size_t len = static_cast<size_t>(nl - begin) + 1;
      start_ += len;
      if (!gathering) {
        line = std::string_view(begin, len);
      } else {
        long_.append(begin, len);
        line = long_;
      }
      return {};
    }
    if (end_ - start_ == size_) {
      long_.append(begin, size_);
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
