// The JSON writer against the reader: any string, written as a JSON string,
// reads back as itself with each byte of an ill-formed sequence as U+FFFD;
// an object written by asciiJSON is one line of printable ASCII and reads
// back to the same members. The 16-byte scan of plain runs that both use
// agrees with a scan byte by byte from any offset, and its copy moves
// exactly the run, in place by any distance or into another buffer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ascii_json.h"
#include "check.h"
#include "json_plain.h"
#include "json_reader.h"

namespace zorvane {
namespace {

// From every offset within the first and the last 48 bytes: every place in a
// block, and every way for the text to end within or after one.
void checkPlainRuns(std::string_view s) {
  for (size_t from = 0; from <= s.size(); from = from + 1 == 48 && s.size() > 96 ? s.size() - 48 : from + 1) {
    std::string_view rest = s.substr(from);
    size_t run = 0;
    while (run < rest.size() && isPlain(static_cast<unsigned char>(rest[run]))) ++run;
    FUZZ_CHECK(plainPrefix(rest) == run);
    if (from > 20) continue;
    std::string buf(s);
    FUZZ_CHECK(movePlain(buf.data() + from % 7, buf.data() + from, rest.size()) == run);
    FUZZ_CHECK(std::string_view(buf).substr(from % 7, run) == rest.substr(0, run));
    FUZZ_CHECK(std::string_view(buf).substr(from + run) == rest.substr(run));
    std::string other(run + 16, '-');
    FUZZ_CHECK(movePlain(other.data(), rest.data(), rest.size()) == run && other.compare(0, run, rest, 0, run) == 0);
  }
}

void checkString(std::string_view s) {
  std::string out;
  appendJSONString(out, s);
  FUZZ_CHECK(isValidUTF8(out));
  for (char c : out) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
  FUZZ_CHECK(out.find("\xE2\x80\xA8") == out.npos && out.find("\xE2\x80\xA9") == out.npos);
  jsonReader r(out);
  std::string back;
  FUZZ_CHECK(r.string(back) && r.end());
  FUZZ_CHECK(back == repaired(s));
}

void checkASCIIObject(std::string_view s) {
  int64_t number = 0;
  if (!s.empty()) std::memcpy(&number, s.data(), std::min(s.size(), sizeof number));
  std::vector<std::string> parts = {std::string(s), std::string(s.substr(0, s.size() / 2)),
                                    std::string(s.substr(s.size() / 2))};
  jsonObject o;
  o.str(s, s).strings("argv", parts).integer("n", number).object("o", jsonObject().str("k", s));
  std::string text = asciiJSON(o);
  for (char c : text) FUZZ_CHECK(c >= 0x20 && c < 0x7F);

  int member = 0;
  error err = decodeObject(text, [&](jsonReader& r, std::string_view key) {
    std::string value;
    switch (member++) {
      case 0:
        FUZZ_CHECK(key == repaired(s));
        FUZZ_CHECK(r.string(value) && value == repaired(s));
        return true;
      case 1: {
        FUZZ_CHECK(key == "argv");
        size_t i = 0;
        FUZZ_CHECK(r.array([&] {
          FUZZ_CHECK(i < parts.size() && r.string(value) && value == repaired(parts[i++]));
          return true;
        }));
        FUZZ_CHECK(i == parts.size());
        return true;
      }
      case 2: {
        int64_t back;
        FUZZ_CHECK(key == "n" && r.integer(back) && back == number);
        return true;
      }
      default:
        FUZZ_CHECK(key == "o");
        FUZZ_CHECK(r.object([&](std::string_view inner) {
          FUZZ_CHECK(inner == "k" && r.string(value) && value == repaired(s));
          return true;
        }));
        return true;
    }
  });
  FUZZ_CHECK(!err && member == 4);
}

}  // namespace
}  // namespace zorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  zorvane::checkPlainRuns(s);
  zorvane::checkString(s);
  zorvane::checkASCIIObject(s);
  return 0;
}
