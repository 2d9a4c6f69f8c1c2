#include "stdin_pump.h"

#include <cstring>
#include <memory>
#include <tuple>

#include "frame.h"
#include "relay.h"
#include "utf8.h"

namespace zorvane {

namespace {

// Each read asks for 48 KiB: written as JSON, a piece of text that size stays
// within the application's 64 KiB line buffer unless more than a third of it
// needs escaping, and the pump holds no more than one read.
constexpr size_t kReadSize = 49152;
// One request sends at most 12 MiB of input: an application is never made to
// take in more than that from a relay whose standard input never ends (a
// device, or a command's endless output piped in by mistake).
constexpr int64_t kInputLimit = 12582912;
// A carried tail is the start of a character: at most three bytes.
constexpr size_t kMaxTail = 3;

// Writes one frame, reports the activity whatever came of it, then the result.
error send(byteWriter& w, const std::function<void()>& touch, std::string_view line) {
  error err = w.Write(line);
  touch();
  return err;
}

}  // namespace

error relay::sendStdin(byteWriter& w, const std::function<void()>& touch) const {
  // The bytes of an incomplete character carried from one read sit right
  // before the next read's bytes, so that each piece is one span of the
  // buffer; the buffer and the frame's line serve the whole run.
  auto buf = std::make_unique_for_overwrite<char[]>(kMaxTail + kReadSize);
  auto line = std::make_unique_for_overwrite<char[]>(inFrameRoom(kMaxTail + kReadSize));
  size_t carried = 0;
  int64_t sent = 0;
  while (true) {
    readResult r = stdin->Read(buf.get() + carried, kReadSize);
    if (r.err) return error::of(std::make_shared<stdinReadError>(r.err));
    std::string_view piece(buf.get(), carried + r.n), tail;
    if (!r.eof) std::tie(piece, tail) = splitUTF8(piece);
    if (!piece.empty()) {
      sent += static_cast<int64_t>(piece.size());
      if (sent > kInputLimit) return send(w, touch, encodeFrame(frameMap{{"t", "in-end"}, {"truncated", true}}));
      if (error err = send(w, touch, encodeInFrame(piece, line.get()))) return err;
    }
    if (r.eof) return send(w, touch, encodeFrame(frameMap{{"t", "in-end"}}));
    if (!tail.empty()) std::memmove(buf.get(), tail.data(), tail.size());
    carried = tail.size();
  }
}

}  // namespace zorvane
