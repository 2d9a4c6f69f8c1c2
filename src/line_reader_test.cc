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

// Lines up to the limit, line feed included, are read whole whatever else
// came before them; a line one byte longer stops the reading, however it
// arrives.
TEST(LineReaderTest, ALineLongerThanTheLimitStopsTheReading) {
  constexpr size_t kLimit = 4096;
  std::string atLimit = std::string(kLimit - 1, 'a') + '\n';
  std::string over = std::string(kLimit, 'b') + '\n';
  struct {
    const char* name;
    std::vector<std::string> reads;
    size_t whole;  // lines read before the one too long, if any
  } cases[] = {
      {"at the limit", {"short\n" + atLimit, atLimit, "end\n"}, 4},
      {"a byte over", {over}, 0},
      {"over after lines", {"x\n" + atLimit + "y\n", over}, 3},
      {"over in pieces", {"one\n", std::string(3000, 'c'), std::string(3000, 'c'), "\n"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listedReader in(c.reads);
    lineReader lines(in, 1024, kLimit);
    std::span<char> line;
    error err;
    size_t whole = 0;
    while (!(err = lines.readLine(line))) ++whole;
    EXPECT_EQ(whole, c.whole);
    if (c.whole == 4) {
      EXPECT_TRUE(err.is(errUnexpectedEnd));
    } else {
      EXPECT_TRUE(err.is(errLineTooLong));
      EXPECT_EQ(err.message(), "line longer than 4096 bytes");
    }
  }
}

}  // namespace
}  // namespace zorvane
