#include "line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zorvane {
namespace {

// Hands out its reads as listed, each cut to the room offered, and records
// where each one was asked to land.
class listedReader : public byteReader {
 public:
  explicit listedReader(std::vector<std::string> reads) : reads_(std::move(reads)) {}
  readResult Read(char* buf, size_t size) override {
    at.push_back(buf);
    if (next_ == reads_.size()) return {0, true, {}};
    std::string& r = reads_[next_];
    size_t n = std::min(size, r.size());
    std::memcpy(buf, r.data(), n);
    r.erase(0, n);
    if (r.empty()) ++next_;
    return {n, false, {}};
  }
  std::vector<char*> at;

 private:
  std::vector<std::string> reads_;
  size_t next_ = 0;
};

// A line of megabytes grows the buffer; the lines after it are read at its
// front, over the pages that it used, not into the rest of the buffer.
TEST(LineReaderTest, AfterALongLineTheNextIsReadAtTheFront) {
  std::string longLine = std::string(3 << 20, 'a') + '\n';
  listedReader in({longLine, "short\n", longLine, "par", "tial\n"});
  lineReader lines(in, 4096);
  std::span<char> line;
  ASSERT_FALSE(lines.readLine(line));
  EXPECT_EQ(std::string_view(line.data(), line.size()), longLine);
  char* front = line.data();
  size_t reads = in.at.size();
  ASSERT_FALSE(lines.readLine(line));
  EXPECT_EQ(std::string_view(line.data(), line.size()), "short\n");
  EXPECT_EQ(in.at[reads], front);
  for (std::string_view want : {std::string_view(longLine), std::string_view("partial\n")}) {
    ASSERT_FALSE(lines.readLine(line));
    EXPECT_EQ(std::string_view(line.data(), line.size()), want);
  }
  EXPECT_EQ(line.data(), front);
  EXPECT_TRUE(lines.readLine(line).is(errUnexpectedEnd));
}

}  // namespace
}  // namespace zorvane
