// The JSON writer against the reader: any string, written as a JSON string,
// reads back as itself with each byte of an ill-formed sequence as U+FFFD;
// an object written by asciiJSON is one line of printable ASCII and reads
// back to the same members. The kernels of plain runs that both use, every
// one that the processor runs, agree with the scan byte by byte from any
// offset, also where they copy the runs elsewhere or read them in place a
// span at a time and take escapes between them; so do their checks of whole
// texts by spans.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ascii_json.h"
#include "check.h"
#include "json_plain.h"
#include "json_reader.h"
#include "test_support.h"

namespace zorvane {
namespace {

// Every kernel against the byte-by-byte twin, reading and writing, from
// every offset within the first and the last 80 bytes: every place in a
// block or a span, and every way for the text to end within or after one.
// To another buffer, and (reading) in place by several distances.
void checkPlainRuns(std::string_view s) {
  static const std::vector<plainScans> scans = availablePlainScans();
  for (size_t from = 0; from <= s.size(); from = from + 1 == 80 && s.size() > 160 ? s.size() - 80 : from + 1) {
    std::string_view rest = s.substr(from);
    bool whole = scans[0].wellFormed(rest);
    for (const plainScans& scan : scans) FUZZ_CHECK(scan.wellFormed(rest) == whole);
    for (direction d : {direction::reading, direction::writing}) {
      size_t run = scans[0].skip(d, rest);
      for (size_t i = 1; i < scans.size(); ++i) FUZZ_CHECK(scans[i].skip(d, rest) == run);
      if (from > 40) continue;
      size_t wrote = 0;
      std::string want(rest.size(), '-');
      size_t read = scans[0].copy(d, want.data(), rest.data(), rest.size(), wrote);
      want.resize(wrote);
      for (size_t i = 1; i < scans.size(); ++i) {
        size_t got = 0;
        std::string other(rest.size() + kPlainSlack, '-');
        FUZZ_CHECK(scans[i].copy(d, other.data(), rest.data(), rest.size(), got) == read);
        FUZZ_CHECK(other.compare(0, got, want) == 0);
        if (d == direction::writing) continue;
        // Read in place, by 0 to 34 bytes, or by enough for runs to be
        // copied a span at a time.
        std::string buf = std::string(2 * plain_detail::kSpan, '-') + std::string(s);
        size_t at = 2 * plain_detail::kSpan + from;
        char* to = buf.data() + at - from % 35 - (from % 2 ? plain_detail::kSpan : 0);
        FUZZ_CHECK(scans[i].move(to, buf.data() + at, rest.size(), got) == read);
        FUZZ_CHECK(std::string_view(to, got) == want);
        FUZZ_CHECK(std::string_view(buf).substr(at + read) == rest.substr(read));
      }
    }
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
