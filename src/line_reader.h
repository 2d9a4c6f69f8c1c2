// A buffered reader that hands out whole lines, however long.
#pragma once

#include <cstdlib>
#include <memory>
#include <span>

#include "error.h"
#include "streams.h"

namespace zorvane {

// The stream ended before a line feed.
extern const error& errUnexpectedEnd;
// A line that the memory available cannot hold.
extern const error& errLineTooLarge;
// A line longer than the reader's limit; the message names the limit.
extern const error& errLineTooLong;

// The longest line, line feed included. The largest frames of a real
// application carry a command's whole output, tens of megabytes; a line
// without end is an application gone wrong, and a relay that held on would
// grow until the system ran out of memory and killed it, instead of saying
// why it stops.
inline constexpr size_t kLineLimit = size_t{1} << 30;

class lineReader {
 public:
  // A buffer of `size` bytes to begin with, at most `limit`.
  explicit lineReader(byteReader& in, size_t size = 65536, size_t limit = kLineLimit);

  // The next line with its line feed, in the reader's own buffer, which the
  // caller may change (a frame is decoded in place). It stays valid until the
  // next call. The line feed is found with memchr over the bytes as they
  // arrive, apart from the decoding: a frame is decoded only once its line is
  // whole (a line that does not decode must be passed over to its end, and
  // one that arrives in many reads would otherwise be decoded in pieces, the
  // JSON reader stopping and starting again at each), and the search costs a
  // small share of the decoding, over bytes that are still in the cache. A partial line at the end of the stream is dropped and gives
  // errUnexpectedEnd, a line too large to hold gives errLineTooLarge, one
  // longer than the limit errLineTooLong, and a read error is returned
  // unchanged.
  error readLine(std::span<char>& line);

 private:
  // Every line lies whole in the buffer, which grows with realloc when a line
  // fills half of it: a large block moves by remapping its pages, not by
  // copying them, so a line of many megabytes costs its size once.
  struct freeBlock {
    void operator()(char* p) const { std::free(p); }
  };
  static constexpr size_t kLarge = 1 << 20;
  error makeRoom();
  void moveToFront();  // the partial line to the buffer's front

  byteReader& in_;
  std::unique_ptr<char, freeBlock> buf_;
  // The buffer holds [start_, end_) unread; no line feed lies in [start_, scanned_).
  size_t size_, limit_, start_ = 0, scanned_ = 0, end_ = 0;
};

}  // namespace zorvane
