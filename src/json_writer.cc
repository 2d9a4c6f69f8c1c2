#include "json_writer.h"

#include "json_plain.h"
#include "utf8.h"

namespace zorvane {

namespace {

void appendEscaped(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
  }
}

}  // namespace

void appendJSONString(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  size_t i = 0, n = s.size();
  while (i < n) {
    size_t run = plainPrefix(s.substr(i));
    out.append(s.data() + i, run);
    i += run;
    if (i == n) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      appendEscaped(out, c);
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len = decodeRune(s, i, cp);
    if (len == 0) {
      out += kReplacement;
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += len;
    } else {
      out.append(s.data() + i, len);
      i += len;
    }
  }
  out += '"';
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
