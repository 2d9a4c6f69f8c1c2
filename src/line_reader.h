// A buffered reader that hands out whole lines, however long.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "streams.h"

namespace zorvane {

// The stream ended before a line feed.
extern const error errUnexpectedEnd;

class lineReader {
 public:
  explicit lineReader(byteReader& in, size_t size = 65536);

  // The next line with its line feed. The view stays valid until the next
  // call. A partial line at the end of the stream is dropped and gives
  // errUnexpectedEnd; a read error is returned unchanged.
  error readLine(std::string_view& line);

 private:
  byteReader& in_;
  std::unique_ptr<char[]> buf_;
  size_t size_, start_ = 0, end_ = 0;
  std::string long_;  // a line longer than the buffer, gathered whole
};

}  // namespace zorvane
