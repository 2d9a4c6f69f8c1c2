// The wire: one JSON object per line in each direction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.h"
#include "json_writer.h"
#include "line_reader.h"

namespace zorvane {

// A frame from the application.
//
// Its text is seen where it lies: a text without escapes is a view into the
// line it was read from, so that a long stream or a large frame is not copied
// once more; only a text that had to be decoded sits in `decoded`. A view into
// the line stays valid until the next read from the same reader (or, after
// decodeFrame, while its text lives). A copy of a frame owns its text.
struct frame {
  std::string T;                       // kind; empty when missing
  std::optional<std::string_view> D;   // text of "out" and "err"
  std::optional<int64_t> Code;         // status of "exit"
  bool Truncated = false;              // decoded, never acted on
  std::string decoded;                 // holds D when D is not a view into the line

  frame() = default;
  frame(std::string t, std::optional<std::string_view> d, std::optional<int64_t> code, bool truncated)
      : T(std::move(t)), Code(code), Truncated(truncated) {
    if (d) D = decoded = *d;
  }
  frame(const frame& other) { *this = other; }
  frame& operator=(const frame& other);
};

// The relay's first frame; members go on the wire in this order.
struct helloFrame {
  std::string T = "hello";
  int64_t V = 1;
  std::string Token;
  std::vector<std::string> Argv;
  std::string Cwd;
  bool StdinTty = false;
  bool StdoutTty = false;
  bool StderrTty = false;
  bool NoColor = false;
};

// The relay's other frames have no record: they are maps, written with their
// keys in ascending byte order.
using frameMap = std::map<std::string, std::variant<std::string, bool>>;

// The complete line of a frame: the JSON object and one line feed.
std::string encodeFrame(const helloFrame& hello);
std::string encodeFrame(const frameMap& members);

// The most bytes that the "in" frame of a piece of n bytes takes.
constexpr size_t inFrameRoom(size_t n) { return jsonStringRoom(n) + 16; }

// The "in" frame of `piece`, the same line as encodeFrame gives for the map
// {"d": piece, "t": "in"}, written at `out`, which has room for
// inFrameRoom(piece.size()) bytes, so that one buffer serves frame after frame.
std::string_view encodeInFrame(std::string_view piece, char* out);

// Reads the next non-blank line into `out` (reset first; `decoded` keeps its
// buffer, so that a stream of frames allocates nothing once it runs). Fails with
// errUnexpectedEnd when the stream ends before a line feed, with a read error
// unchanged, or with "bad frame: " and the decoder's fault, errLineTooLarge
// or errLineTooLong.
error readFrame(lineReader& in, frame& out);

// Decodes one frame's JSON text; `out.D` may be a view into `text`.
error decodeFrame(std::string_view text, frame& out);
// The same, decoding "d" over its own escaped bytes in `text`, which it
// changes: the decoded text is never longer, unless ill-formed bytes become
// U+FFFD and escapes do not make room for them by the text's end; only then
// does it go to `out.decoded`.
error decodeFrame(std::span<char> text, frame& out);

}  // namespace zorvane
