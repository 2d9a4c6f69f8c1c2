#include "line_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace zorvane {

const error& errUnexpectedEnd = error::sentinel("unexpected EOF");
const error& errLineTooLarge = error::sentinel("line too large for the memory available");
const error& errLineTooLong = error::sentinel("line too long");

lineReader::lineReader(byteReader& in, size_t size, size_t limit)
    : in_(in), buf_(static_cast<char*>(std::malloc(size))), size_(size), limit_(limit) {
  if (!buf_) throw std::bad_alloc();
}

// Called when the buffer is full up to its end. A partial line that fills
// little of the buffer moves to its front; a longer one makes it twice as
// large, up to the limit. Each move copies a partial line, so a buffer
// several times the length of the lines moves a small share of the stream;
// past 1 MiB, a buffer grows only to hold a line, and one that fills at most
// half of it moves. A line that fills a buffer of the limit has no room left
// for its line feed.
error lineReader::makeRoom() {
  size_t partial = end_ - start_;
  if (partial > (size_ >= kLarge ? size_ / 2 : size_ / 8) && size_ < limit_) {
    size_t larger = std::min(size_ * 2, limit_);
    char* grown = static_cast<char*>(std::realloc(buf_.get(), larger));
    if (!grown) return errLineTooLarge;
    buf_.release();
    buf_.reset(grown);
    size_ = larger;
    return {};
  }
  if (partial == size_) return error::wrap(errLineTooLong, "line longer than " + std::to_string(limit_) + " bytes");
  moveToFront();
  return {};
}

void lineReader::moveToFront() {
  size_t partial = end_ - start_;
  std::memmove(buf_.get(), buf_.get() + start_, partial);
  scanned_ -= start_;
  end_ = partial;
  start_ = 0;
}

error lineReader::readLine(std::span<char>& line) {
  while (true) {
    char* buf = buf_.get();
    if (auto* nl = static_cast<char*>(std::memchr(buf + scanned_, '\n', end_ - scanned_))) {
      size_t next = static_cast<size_t>(nl - buf) + 1;
      line = std::span<char>(buf + start_, next - start_);
      start_ = scanned_ = next;
      return {};
    }
    scanned_ = end_;
    // After a long line, the next is read at the front, over the pages that
    // it used, rather than into pages of the buffer not touched yet: the
    // memory in use stays near the longest line.
    if (start_ >= kLarge) moveToFront();
    if (end_ == size_)
      if (error err = makeRoom()) return err;
    readResult r = in_.Read(buf_.get() + end_, size_ - end_);
    end_ += r.n;
    if (r.err) return r.err;
    if (r.eof && r.n == 0) {
      start_ = scanned_ = end_ = 0;
      return errUnexpectedEnd;
    }
  }
}

}  // namespace zorvane
