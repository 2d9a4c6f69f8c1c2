// The frame reader over an arbitrary byte stream: any number of frames, lines
// of any length, bytes arriving in reads of any size. Whatever the line
// buffer's size and however the stream is cut into reads, readFrame (which
// decodes a text over its own escaped bytes in the reader's buffer) must give
// what decoding a copy of each complete line on its own gives, then end with
// the stream's end or at the first bad frame; and every kernel of the text's
// decoding (json_plain.h) that the processor runs must read the same frames.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "frame.h"
#include "json_plain.h"

namespace zorvane {
namespace {

// Hands out `data` in reads of at most `chunk` bytes; the end comes with the
// last bytes or, when `eofApart`, in a read of its own.
class chunkedReader : public byteReader {
 public:
  chunkedReader(std::string_view data, size_t chunk, bool eofApart)
      : data_(data), chunk_(chunk), eofApart_(eofApart) {}
  readResult Read(char* buf, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return {n, pos_ == data_.size() && (!eofApart_ || n == 0), {}};
  }

 private:
  std::string_view data_;
  size_t chunk_, pos_ = 0;
  bool eofApart_;
};

// One step of the reading: a frame, or the error that ended it.
struct outcome {
  frame f;
  std::string err;
  bool operator==(const outcome& o) const {
    return f.T == o.f.T && f.D == o.f.D && f.Code == o.f.Code && f.Truncated == o.f.Truncated && err == o.err;
  }
};

std::vector<outcome> readAll(std::string_view data, size_t bufferSize, size_t chunk, bool eofApart) {
  chunkedReader in(data, chunk, eofApart);
  lineReader lines(in, bufferSize);
  std::vector<outcome> out;
  while (true) {
    outcome o;
    error err = readFrame(lines, o.f);
    if (err) {
      FUZZ_CHECK(err.is(errUnexpectedEnd) || err.message().starts_with("bad frame: "));
      o.err = err.message();
      out.push_back(std::move(o));
      return out;
    }
    FUZZ_CHECK(isValidUTF8(o.f.T));
    FUZZ_CHECK(!o.f.D || isValidUTF8(*o.f.D));
    out.push_back(std::move(o));
  }
}

// Whether `got` is what decoding each complete line of `data` on its own
// gives: a frame for each line that decodes, the end at the first line that
// does not (unless it is blank), and else errUnexpectedEnd once the line
// feeds run out.
bool matchesLines(std::string_view data, const std::vector<outcome>& got) {
  size_t next = 0;
  for (size_t nl; (nl = data.find('\n')) != std::string_view::npos; data.remove_prefix(nl + 1)) {
    std::string_view line = data.substr(0, nl);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    outcome want;
    if (error err = decodeFrame(line, want.f)) {
      if (got[next].err == "bad frame: " + err.message()) return next + 1 == got.size();
      // Skipped as blank: white space only, so no ASCII byte but these.
      constexpr std::string_view kSpaces = "\t\v\f\r ";
      for (char c : line)
        if (static_cast<unsigned char>(c) < 0x80 && kSpaces.find(c) == kSpaces.npos) return false;
      continue;
    }
    if (!(got[next++] == want)) return false;
  }
  return next + 1 == got.size() && got[next].err == errUnexpectedEnd.message();
}

}  // namespace
}  // namespace zorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvane;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static const std::vector<blockScan> kernels = processorScans();
  useScan(kernels.back());
  std::vector<outcome> whole = readAll(input, 65536, SIZE_MAX, false);
  FUZZ_CHECK(matchesLines(input, whole));
  FUZZ_CHECK(readAll(input, 7, 3, true) == whole);
  FUZZ_CHECK(readAll(input, 1, 1, false) == whole);
  // Every other kernel reads the same frames.
  for (size_t i = 0; i + 1 < kernels.size(); ++i) {
    useScan(kernels[i]);
    FUZZ_CHECK(readAll(input, 65536, SIZE_MAX, false) == whole);
  }
  return 0;
}
