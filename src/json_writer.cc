#include "json_writer.h"

#include <array>
#include <cstring>

#include "json_plain.h"
#include "utf8.h"

namespace zorvane {

namespace {

char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// The escape of each ASCII byte that is not plain, in eight bytes: its text
// and, last, its length.
struct escape {
  char text[7];
  char size;
};
constexpr auto kEscapes = [] {
  std::array<escape, 128> t{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c) t[c] = {{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
  t['"'] = {{'\\', '"'}, 2};
  t['\\'] = {{'\\', '\\'}, 2};
  t['\b'] = {{'\\', 'b'}, 2};
  t['\t'] = {{'\\', 't'}, 2};
  t['\n'] = {{'\\', 'n'}, 2};
  t['\f'] = {{'\\', 'f'}, 2};
  t['\r'] = {{'\\', 'r'}, 2};
  return t;
}();
static_assert(sizeof(escape) == 8);

// Writes the escape of an ASCII byte that is not plain. All eight bytes go
// out in one store: the room of a JSON string has space past its end.
char* escaped(char* out, unsigned char c) {
  std::memcpy(out, &kEscapes[c], sizeof(escape));
  return out + kEscapes[c].size;
}

template <typename Kernel>
char* writeString(char* out, std::string_view s) {
  *out++ = '"';
  const char* at = s.data();
  const char* const last = at + s.size();
  while (true) {
    // ASCII bytes that end a run are escaped as the scan meets them.
    Kernel::template copy<direction::writing>(out, at, last, [](char*& o, const char*& p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x80) return false;
      o = escaped(o, c);
      ++p;
      return true;
    });
    if (at == last) break;
    // Beyond ASCII, a run ends at an ill-formed byte, U+2028 or U+2029.
    uint32_t cp;
    size_t len = decodeRune(std::string_view(at, last), 0, cp);
    out = put(out, len == 0 ? kReplacement : cp == 0x2028 ? "\\u2028" : "\\u2029");
    at += len ? len : 1;
  }
  *out++ = '"';
  return out;
}

static_assert(jsonStringRoom(0) == 2 + kPlainSlack);

}  // namespace

char* writeJSONString(char* out, std::string_view s) {
  return withScan(chosenScan(), [&](auto kernel) { return writeString<decltype(kernel)>(out, s); });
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
