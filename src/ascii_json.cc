/*
 * Rewrites a JSON object's text in ASCII, escaping each character from 0x7F up as UTF-16 units.
 */
#include "ascii_json.h"

#include <cstdio>

#include "utf8.h"

namespace zorvane {

namespace {

void appendU16(std::string& out, uint16_t unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

}  // namespace

std::string asciiJSON(const jsonObject& value) {
  std::string text = value.text();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t len = decodeRune(text, i, cp);
    if (len == 0) {
      // An ill-formed byte becomes U+FFFD; stepping over one byte keeps the loop moving.
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    if (cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
      appendU16(out, cp);
    } else {
      uint32_t v = cp - 0x10000;
      appendU16(out, 0xD800 + (v >> 10));
      appendU16(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

}  // namespace zorvane
