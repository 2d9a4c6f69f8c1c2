// splitUTF8 and the standard-input pump built on it. The split keeps every
// byte, and carries exactly the valid but incomplete beginning of a character
// that may end the bytes. The pump, whatever the sizes of the reads it gets,
// sends "in" frames whose texts put together are the input with each byte of
// an ill-formed sequence as U+FFFD: a character cut between two frames would
// come out as replacement characters instead.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "check.h"
#include "frame.h"
#include "stdin_pump.h"
#include "test_support.h"
#include "utf8.h"

namespace zorvane {
namespace {

// Whether some bytes appended to `t` make it one well-formed sequence.
bool isIncompletePrefix(std::string_view t) {
  if (t.empty() || t.size() > 3) return false;
  for (size_t len = t.size() + 1; len <= 4; ++len) {
    for (int second = 0x80; second <= 0xBF; ++second) {
      std::string whole(t);
      if (whole.size() == 1) whole += static_cast<char>(second);
      whole.resize(len, '\x80');
      uint32_t cp;
      if (decodeRune(whole, 0, cp) == len) return true;
    }
  }
  return false;
}

void checkSplit(std::string_view bytes) {
  auto [head, tail] = splitUTF8(bytes);
  FUZZ_CHECK(head.data() == bytes.data() && head.size() + tail.size() == bytes.size());
  FUZZ_CHECK(tail.empty() || tail.data() == bytes.data() + head.size());
  FUZZ_CHECK(tail.empty() || isIncompletePrefix(tail));
  // At most one ending can be such a beginning: each starts at a lead byte
  // followed only by continuation bytes.
  for (size_t k = 1; k <= 3 && k <= bytes.size(); ++k)
    if (isIncompletePrefix(bytes.substr(bytes.size() - k))) FUZZ_CHECK(tail.size() == k);
}

// Gives the input in reads whose sizes the fuzzer picks; a size of 17 is a
// read error instead.
class fuzzedReader : public byteReader {
 public:
  fuzzedReader(std::string text, FuzzedDataProvider& sizes) : text_(std::move(text)), sizes_(sizes) {}
  readResult Read(char* buf, size_t size) override {
    size_t left = text_.size() - pos_;
    // Once the sizes run out, the rest comes in one read with the end.
    size_t n = sizes_.remaining_bytes() ? sizes_.ConsumeIntegralInRange<size_t>(0, 17) : left;
    if (n == 17) return {0, false, error::make("read failed")};
    n = std::min({n, size, left});
    std::memcpy(buf, text_.data() + pos_, n);
    pos_ += n;
    bool eof = pos_ == text_.size() && (!sizes_.remaining_bytes() || sizes_.ConsumeBool());
    return {n, eof, {}};
  }

 private:
  std::string text_;
  size_t pos_ = 0;
  FuzzedDataProvider& sizes_;
};

void checkPump(FuzzedDataProvider& fdp) {
  std::string text = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<size_t>(0, fdp.remaining_bytes()));
  relayFixture fx;
  fx.r.stdin = std::make_shared<fuzzedReader>(text, fdp);
  stringWriter wire;
  int touches = 0;
  error err = fx.r.sendStdin(wire, [&] { ++touches; });

  std::string sent;
  std::string lines = wire.text();
  int frames = 0;
  bool ended = false;
  for (size_t i = 0, nl; (nl = lines.find('\n', i)) != lines.npos; i = nl + 1, ++frames) {
    FUZZ_CHECK(!ended);
    frame f;
    FUZZ_CHECK(!decodeFrame(std::string_view(lines).substr(i, nl - i), f));
    if (f.T == "in-end") {
      FUZZ_CHECK(!f.Truncated);
      ended = true;
      continue;
    }
    FUZZ_CHECK(f.T == "in" && f.D && !f.D->empty());
    sent += *f.D;
  }
  FUZZ_CHECK(lines.empty() || lines.back() == '\n');
  FUZZ_CHECK(touches == frames);
  std::string want = repaired(text);
  if (err) {
    // A failed read ends the pump at once; what it sent is a beginning of
    // the input, cut at a character's edge.
    FUZZ_CHECK(err.as<stdinReadError>() && !ended);
    FUZZ_CHECK(want.starts_with(sent));
  } else {
    FUZZ_CHECK(ended && sent == want);
  }
}

}  // namespace
}  // namespace zorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvane::checkSplit(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzedDataProvider fdp(data, size);
  zorvane::checkPump(fdp);
  return 0;
}
