#include "json_writer.h"

#include <cstring>

#include "json_plain.h"
#include "utf8.h"

namespace zorvane {

namespace {

char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

char* escaped(char* out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': return put(out, "\\\"");
    case '\\': return put(out, "\\\\");
    case '\b': return put(out, "\\b");
    case '\t': return put(out, "\\t");
    case '\n': return put(out, "\\n");
    case '\f': return put(out, "\\f");
    case '\r': return put(out, "\\r");
    default:
      out = put(out, "\\u00");
      *out++ = hex[c >> 4];
      *out++ = hex[c & 0xF];
      return out;
  }
}

}  // namespace

char* writeJSONString(char* out, std::string_view s) {
  *out++ = '"';
  const char* at = s.data();
  const char* const last = at + s.size();
  while (true) {
    movePlain<direction::writing>(out, at, last);
    if (at == last) break;
    unsigned char c = static_cast<unsigned char>(*at);
    if (c < 0x80) {
      out = escaped(out, c);
      ++at;
      continue;
    }
    // Beyond ASCII, the run ends at an ill-formed byte, U+2028 or U+2029.
    uint32_t cp;
    size_t len = decodeRune(std::string_view(at, last), 0, cp);
    out = put(out, len == 0 ? kReplacement : cp == 0x2028 ? "\\u2028" : "\\u2029");
    at += len ? len : 1;
  }
  *out++ = '"';
  return out;
}

void appendJSONString(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.resize(at + jsonStringRoom(s.size()));
  out.resize(static_cast<size_t>(writeJSONString(out.data() + at, s) - out.data()));
}

void jsonObject::key(std::string_view key) {
  if (out_.size() > 1) out_ += ',';
  appendJSONString(out_, key);
  out_ += ':';
}

jsonObject& jsonObject::str(std::string_view k, std::string_view value) {
  key(k);
  appendJSONString(out_, value);
  return *this;
}

jsonObject& jsonObject::boolean(std::string_view k, bool value) {
  key(k);
  out_ += value ? "true" : "false";
  return *this;
}

jsonObject& jsonObject::integer(std::string_view k, int64_t value) {
  key(k);
  out_ += std::to_string(value);
  return *this;
}

jsonObject& jsonObject::strings(std::string_view k, const std::vector<std::string>& values) {
  key(k);
  out_ += '[';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out_ += ',';
    appendJSONString(out_, values[i]);
  }
  out_ += ']';
  return *this;
}

jsonObject& jsonObject::object(std::string_view k, const jsonObject& value) {
  key(k);
  out_ += value.text();
  return *this;
}

}  // namespace zorvane
