/*
 * Checks how sendStdin cuts standard input into frames, and the splitUTF8 it relies on to keep
 * characters whole between reads. The pump tests give the fixture a reader, run the pump into a
 * string writer, and compare the lines written and the number of touches. The last one uses a
 * writer that fails instead.
 */
#include "stdin_pump.h"

#include <gtest/gtest.h>

#include "test_support.h"
#include "utf8.h"

namespace zorvane {
namespace {

using split = std::pair<std::string, std::string>;

// A tail is held back only while more bytes could still complete it: f0 9f 98 waits for one more.
// c0 and ff start no character and a run of 80 has no start, so waiting would be useless and they
// stay in the head.
TEST(SplitUtf8Test, CarriesOnlyAValidIncompleteTail) {
  struct {
    std::string in;
    split want;
  } cases[] = {
      {"", {"", ""}},
      {"abc", {"abc", ""}},
      {"ab\xc3", {"ab", "\xc3"}},
      {"\xc3\xa9", {"\xc3\xa9", ""}},
      {"x\xf0\x9f\x98", {"x", "\xf0\x9f\x98"}},
      {"x\xf0\x9f", {"x", "\xf0\x9f"}},
      {"x\xe2\x82", {"x", "\xe2\x82"}},
      {"x\xe0\x80", {"x\xe0\x80", ""}},           // overlong start
      {"x\xed\xa0", {"x\xed\xa0", ""}},           // surrogate start
      {"x\xf4\x90", {"x\xf4\x90", ""}},           // beyond U+10FFFF
      {"\x80\x80\x80\x80", {"\x80\x80\x80\x80", ""}},
      {"\xf0\x80\x80\x80\x80", {"\xf0\x80\x80\x80\x80", ""}},
      {"a\xc0", {"a\xc0", ""}},
      {"a\xff", {"a\xff", ""}},
      {"\xf0\x9f\x98\x80", {"\xf0\x9f\x98\x80", ""}},
  };
  for (const auto& c : cases) {
    auto [head, tail] = splitUTF8(c.in);
    EXPECT_EQ(split(head, tail), c.want) << testing::PrintToString(c.in);
  }
}

// Gives the reads of a script one by one: bytes, then whether the input
// ended or failed with that read.
class scriptedReader : public byteReader {
 public:
  struct step {
    step(std::string bytes, bool eof = false, error err = {}) : bytes(std::move(bytes)), eof(eof), err(err) {}
    std::string bytes;
    bool eof;
    error err;
  };
  explicit scriptedReader(std::vector<step> steps) : steps_(std::move(steps)) {}
  readResult Read(char* buf, size_t size) override {
    // Once the steps run out, every read reports the end, so a pump that reads again still
    // finishes.
    if (next_ == steps_.size()) return {0, true, {}};
    const step& s = steps_[next_++];
    EXPECT_LE(s.bytes.size(), size);
    std::copy(s.bytes.begin(), s.bytes.end(), buf);
    return {s.bytes.size(), s.eof, s.err};
  }

 private:
  std::vector<step> steps_;
  // Kept between pump runs, so a second run goes on with the step after the last one read.
  size_t next_ = 0;
};

// The wire and the touch count add up over all the runs of one test, so lines() returns the frames
// of every run so far.
struct PumpTest : ::testing::Test {
  relayFixture fx;
  stringWriter wire;
  int touches = 0;
  error pump() {
    return fx.r.sendStdin(wire, [this] { ++touches; });
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string text = wire.text();
    // Only text closed by a newline counts as a line, so a frame written without one would be
    // missing from the result.
    for (size_t i = 0, nl; (nl = text.find('\n', i)) != std::string::npos; i = nl + 1)
      out.push_back(text.substr(i, nl - i));
    return out;
  }
};

TEST_F(PumpTest, EmptyInputSendsOnlyInEnd) {
  EXPECT_FALSE(pump());
  EXPECT_EQ(lines(), std::vector<std::string>{"{\"t\":\"in-end\"}"});
  // The in-end frame counts as activity too.
  EXPECT_EQ(touches, 1);
}

TEST_F(PumpTest, BytesWithTheEndAreSentBeforeInEnd) {
  fx.r.stdin = std::make_shared<stringReader>("abc");
  EXPECT_FALSE(pump());
  EXPECT_EQ(lines(), (std::vector<std::string>{"{\"d\":\"abc\",\"t\":\"in\"}", "{\"t\":\"in-end\"}"}));
  EXPECT_EQ(touches, 2);
}

// c3 waits for a9, and f0 9f for 98 80, so each character goes out in the frame of the read that
// completes it. e0 80 can't become a character and leaves at once as two replacement characters.
// The last c3 comes with the end of input, where nothing is held back, so it is sent as one
// replacement character.
TEST_F(PumpTest, CharactersSplitByReadsTravelWhole) {
  fx.r.stdin = std::make_shared<scriptedReader>(std::vector<scriptedReader::step>{
      {"caf\xc3"}, {"\xa9 \xf0\x9f"}, {"\x98\x80"}, {"x\xe0\x80"}, {"\xc3", true}});
  EXPECT_FALSE(pump());
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "{\"d\":\"caf\",\"t\":\"in\"}",
                         "{\"d\":\"\xc3\xa9 \",\"t\":\"in\"}",
                         "{\"d\":\"\xf0\x9f\x98\x80\",\"t\":\"in\"}",
                         "{\"d\":\"x\xef\xbf\xbd\xef\xbf\xbd\",\"t\":\"in\"}",
                         "{\"d\":\"\xef\xbf\xbd\",\"t\":\"in\"}",
                         "{\"t\":\"in-end\"}",
                     }));
}

// A read of no bytes without the end flag is not taken for the end: the pump reads on and writes
// no empty frame.
TEST_F(PumpTest, AnEmptyReadSendsNothing) {
  fx.r.stdin = std::make_shared<scriptedReader>(std::vector<scriptedReader::step>{{""}, {"a"}, {"", true}});
  EXPECT_FALSE(pump());
  EXPECT_EQ(lines(), (std::vector<std::string>{"{\"d\":\"a\",\"t\":\"in\"}", "{\"t\":\"in-end\"}"}));
}

TEST_F(PumpTest, ExactlyTheLimitIsSentWhole) {
  fx.r.stdin = std::make_shared<stringReader>(std::string(12582912, 'a'));
  EXPECT_FALSE(pump());
  std::vector<std::string> l = lines();
  // 12582912 / 49152 = 256 full pieces, plus in-end. The limit is compared with "greater than", so
  // reaching it exactly doesn't truncate.
  ASSERT_EQ(l.size(), 257u);
  EXPECT_EQ(l.back(), "{\"t\":\"in-end\"}");
  // The 17 bytes are the frame around the text, {"d":"","t":"in"}, without the newline.
  EXPECT_EQ(l[0].size(), 49152u + 17);
}

// After 256 pieces the total stands exactly at the limit. The next piece, "brest", would take it
// to 12582917, so it is dropped whole rather than cut to fit, and the truncated in-end takes its
// place.
TEST_F(PumpTest, OneByteOverTheLimitTruncatesAndTheNextRunReadsOn) {
  fx.r.stdin = std::make_shared<stringReader>(std::string(12582912, 'a') + "b" + "rest");
  EXPECT_FALSE(pump());
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 257u);
  EXPECT_EQ(l[255].size(), 49152u + 17);
  EXPECT_EQ(l.back(), "{\"t\":\"in-end\",\"truncated\":true}");
  EXPECT_EQ(wire.text().find('b'), std::string::npos);
  EXPECT_EQ(touches, 257);
}

// The first run stops at the step that carries the end, having written the x piece, "y" and
// in-end. The second reads the remaining empty step and adds only its own in-end, the fourth line.
TEST_F(PumpTest, TwoRunsOnTheSameInput) {
  fx.r.stdin = std::make_shared<scriptedReader>(
      std::vector<scriptedReader::step>{{std::string(49152, 'x')}, {"y", true}, {"", true}});
  EXPECT_FALSE(pump());
  EXPECT_FALSE(pump());
  std::vector<std::string> l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], "{\"d\":\"y\",\"t\":\"in\"}");
  EXPECT_EQ(l[3], "{\"t\":\"in-end\"}");
}

// Bytes that arrive together with an error are not sent, and no in-end follows, so the input isn't
// passed off as complete.
TEST_F(PumpTest, ReadErrorEndsWithoutInEnd) {
  error readErr = error::fromErrno(EIO, "read /dev/stdin");
  fx.r.stdin = std::make_shared<scriptedReader>(
      std::vector<scriptedReader::step>{{"abc"}, {"dropped", false, readErr}});
  error err = pump();
  ASSERT_TRUE(err);
  auto* typed = err.as<stdinReadError>();
  ASSERT_NE(typed, nullptr);
  EXPECT_TRUE(typed->err.is(readErr));
  // The read's error is reached through the node's err field, not through the chain.
  EXPECT_FALSE(err.is(readErr));
  EXPECT_EQ(err.message(), "stdin: read /dev/stdin: Input/output error");
  EXPECT_EQ(lines(), std::vector<std::string>{"{\"d\":\"abc\",\"t\":\"in\"}"});
}

// A failed write ends the pump at once: the single touch shows that it was reported and that no
// in-end was tried after it. The error isn't wrapped as a stdinReadError, so a caller can tell a
// failed write from a failed read.
TEST_F(PumpTest, WriteErrorIsReturnedUnchangedAfterTouch) {
  struct failingWriter : byteWriter {
    error err = error::fromErrno(EPIPE, "write");
    error Write(std::string_view) override { return err; }
  } broken;
  fx.r.stdin = std::make_shared<stringReader>("abc");
  error err = fx.r.sendStdin(broken, [this] { ++touches; });
  EXPECT_TRUE(err.is(broken.err));
  EXPECT_EQ(err.as<stdinReadError>(), nullptr);
  EXPECT_EQ(touches, 1);
}

}  // namespace
}  // namespace zorvane
