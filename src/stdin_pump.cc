#include "stdin_pump.h"

#include <cstring>
#include <memory>
#include <tuple>

#include "frame.h"
#include "relay.h"

namespace zorvane {

namespace {

constexpr size_t kReadSize = 49152;
constexpr int64_t kLimit = 12582912;

// The length a lead byte announces, or 0 for a byte that cannot lead.
size_t announcedLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool validSecond(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
  }
}

bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Writes one frame, reports the activity whatever came of it, then the result.
error send(byteWriter& w, const std::function<void()>& touch, std::string_view line) {
  error err = w.Write(line);
  touch();
  return err;
}

}  // namespace

std::pair<std::string_view, std::string_view> splitUTF8(std::string_view bytes) {
  size_t len = bytes.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  size_t i = len;
  while (i > 0 && len - i < 4 && isContinuation(at(i - 1))) --i;
  if (i == 0 || len - i >= 4) return {bytes, {}};
  size_t lead = i - 1, k = len - lead;
  size_t want = announcedLength(at(lead));
  if (want == 0 || k >= want) return {bytes, {}};
  if (k >= 2 && !validSecond(at(lead), at(lead + 1))) return {bytes, {}};
  if (k == 3 && !isContinuation(at(lead + 2))) return {bytes, {}};
  return {bytes.substr(0, lead), bytes.substr(lead)};
}

error relay::sendStdin(byteWriter& w, const std::function<void()>& touch) const {
  // The bytes of an incomplete character carried from one read (at most
  // three) sit right before the next read's bytes, so that each piece is one
  // span of the buffer; the buffer and the frame's line serve the whole run.
  constexpr size_t kMaxTail = 3;
  auto buf = std::make_unique<char[]>(kMaxTail + kReadSize);
  size_t carried = 0;
  std::string line;
  int64_t sent = 0;
  while (true) {
    readResult r = stdin->Read(buf.get() + carried, kReadSize);
    if (r.err) return error::of(std::make_shared<stdinReadError>(r.err));
    std::string_view piece(buf.get(), carried + r.n), tail;
    if (!r.eof) std::tie(piece, tail) = splitUTF8(piece);
    if (!piece.empty()) {
      sent += static_cast<int64_t>(piece.size());
      if (sent > kLimit) return send(w, touch, encodeFrame(frameMap{{"t", "in-end"}, {"truncated", true}}));
      encodeInFrame(piece, line);
      if (error err = send(w, touch, line)) return err;
    }
    if (r.eof) return send(w, touch, encodeFrame(frameMap{{"t", "in-end"}}));
    if (!tail.empty()) std::memmove(buf.get(), tail.data(), tail.size());
    carried = tail.size();
  }
}

}  // namespace zorvane
