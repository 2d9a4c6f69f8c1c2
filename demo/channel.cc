/*
 * Cuts a command's text into frames for the client and gathers the client's input from the frames
 * that come back. Outgoing lines all pass through write, and a failed write or read sets the one
 * flag that silences the channel from then on.
 */
#include "channel.h"

#include "json_writer.h"
#include "utf8.h"

namespace zorvane::demo {

void channel::exit(int64_t code) {
  // frameMap holds no integers; the members still go in ascending order.
  write(jsonObject().integer("code", code).str("t", "exit").text() + '\n');
}

void channel::send(const frameMap& frame) { write(encodeFrame(frame)); }

void channel::sendText(const std::string& kind, std::string_view text) {
  while (!text.empty()) {
    std::string_view piece = text.substr(0, kMaxFrameText);
    // Only a piece with more text behind it is trimmed to a whole character; the last one goes out
    // as it is.
    if (piece.size() < text.size()) piece = splitUTF8(piece).first;
    send({{"d", std::string(piece)}, {"t", kind}});
    text.remove_prefix(piece.size());
  }
}

void channel::write(const std::string& line) {
  if (!broken_ && out_.Write(line)) broken_ = true;
}

bool channel::readStdin(std::string& data, bool& truncated) {
  send({{"t", "stdin"}});
  data.clear();
  frame f;
  // A failed request for input has already set broken_, so nothing is read then. Frames of other
  // kinds are skipped, and `truncated` is set only on success.
  while (!broken_) {
    if (readFrame(in_, f)) {
      broken_ = true;
    } else if (f.T == "in" && f.D) {
      data += *f.D;
    } else if (f.T == "in-end") {
      truncated = f.Truncated;
      return true;
    }
  }
  return false;
}

}  // namespace zorvane::demo
