/*
 * Turns frames into lines of JSON and back. Each encoder returns a complete line with its line
 * feed; readFrame takes lines from a lineReader, passes over blank ones, resets the caller's frame
 * and has the shared key matching fill it. The text in D may lie in the line itself, so a frame
 * must be used or copied before the next read.
 */
#include "frame.h"

#include <algorithm>

#include "json_reader.h"
#include "json_writer.h"
#include "utf8.h"

namespace zorvane {

std::string encodeFrame(const helloFrame& h) {
  jsonObject o;
  o.str("t", h.T)
      .integer("v", h.V)
      .str("token", h.Token)
      .strings("argv", h.Argv)
      .str("cwd", h.Cwd)
      .boolean("stdinTty", h.StdinTty)
      .boolean("stdoutTty", h.StdoutTty)
      .boolean("stderrTty", h.StderrTty)
      .boolean("noColor", h.NoColor);
  return o.text() + '\n';
}

std::string encodeFrame(const frameMap& members) {
  jsonObject o;
  for (const auto& [key, value] : members) {
    if (auto* s = std::get_if<std::string>(&value))
      o.str(key, *s);
    else
      o.boolean(key, std::get<bool>(value));
  }
  return o.text() + '\n';
}

// The fixed parts are 5 and 11 bytes, the 16 that inFrameRoom adds to the string's own room; a
// change to either must change that too.
std::string_view encodeInFrame(std::string_view piece, char* out) {
  constexpr std::string_view head = "{\"d\":", tail = ",\"t\":\"in\"}\n";
  char* end = writeJSONString(std::copy(head.begin(), head.end(), out), piece);
  end = std::copy(tail.begin(), tail.end(), end);
  return std::string_view(out, static_cast<size_t>(end - out));
}

// D is pointed at this frame's own buffer, never at the other's. Without the self check, the reset
// would drop the text about to be copied.
frame& frame::operator=(const frame& other) {
  if (this == &other) return *this;
  T = other.T;
  Code = other.Code;
  Truncated = other.Truncated;
  D.reset();
  if (other.D) {
    decoded.assign(*other.D);
    D = decoded;
  }
  return *this;
}

namespace {

error decodeFrameWith(jsonReader& reader, frame& f) {
  return decodeObject(reader, [&](jsonReader& r, std::string_view key) {
    // Case numbers are positions in this list. A null empties D or Code but leaves T and Truncated
    // as they were.
    switch (matchKey(key, {"t", "d", "code", "truncated"})) {
      case 0:
        return r.null() || r.string(f.T);
      case 1:
        if (r.null()) {
          f.D.reset();
          return true;
        }
        return r.stringView(f.D.emplace(), f.decoded);
      case 2:
        if (r.null()) {
          f.Code.reset();
          return true;
        }
        return r.integer(f.Code.emplace());
      case 3:
        return r.null() || r.boolean(f.Truncated);
      default:
        return r.skip();
    }
  });
}

// White space in Unicode's sense.
bool isUnicodeSpace(uint32_t cp) {
  switch (cp) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool isBlank(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t len = decodeRune(s, i, cp);
    // A length of 0 would never advance the loop; such a line counts as not blank and goes to the
    // decoder.
    if (!len || !isUnicodeSpace(cp)) return false;
    i += len;
  }
  return true;
}

}  // namespace

error decodeFrame(std::string_view text, frame& f) {
  jsonReader r(text);
  return decodeFrameWith(r, f);
}

error decodeFrame(std::span<char> text, frame& f) {
  jsonReader r(text.data(), text.size());
  return decodeFrameWith(r, f);
}

error readFrame(lineReader& in, frame& out) {
  std::span<char> line;
  do {
    if (error err = in.readLine(line)) {
      if (err.is(errLineTooLarge) || err.is(errLineTooLong)) return error::wrap(err, "bad frame: " + err.message());
      return err;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line = line.first(line.size() - 1);
  } while (isBlank(std::string_view(line.data(), line.size())));
  // Decoding touches only the members present, so without this an earlier frame's Code, say, would
  // show in the next one.
  out.T.clear();
  out.D.reset();
  out.Code.reset();
  out.Truncated = false;
  if (error err = decodeFrame(line, out)) return error::wrap(err, "bad frame: " + err.message());
  return {};
}

}  // namespace zorvane
