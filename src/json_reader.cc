#include "json_reader.h"

#include <array>
#include <cstdio>

#include "json_plain.h"
#include "utf8.h"

namespace zorvane {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string describe(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  char buf[16];
  if (u >= 0x20 && u < 0x7F)
    std::snprintf(buf, sizeof buf, "'%c'", c);
  else
    std::snprintf(buf, sizeof buf, "byte 0x%02x", u);
  return buf;
}

const char* kindOf(char c) {
  switch (c) {
    case '{': return "object";
    case '[': return "array";
    case '"': return "string";
    case 't': case 'f': return "boolean";
    case 'n': return "null";
    default: return c == '-' || isDigit(c) ? "number" : nullptr;
  }
}

// The value of each hexadecimal digit, by the digit; -1 for other bytes.
constexpr auto kHexValues = [] {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  return t;
}();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

// The value of the four hexadecimal digits at p; -1 when one is not.
long hex4(const char* p) {
  int a = hexValue(p[0]), b = hexValue(p[1]), c = hexValue(p[2]), d = hexValue(p[3]);
  if ((a | b | c | d) < 0) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

constexpr bool isSurrogate(long u) { return u >= 0xD800 && u < 0xE000; }

}  // namespace

void jsonReader::whitespace() {
  while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
}

bool jsonReader::fail(std::string description) {
  if (fault_.empty()) fault_ = std::move(description);
  return false;
}

bool jsonReader::syntaxFault(const char* context) {
  if (pos_ >= s_.size()) return fail("unexpected end of JSON input");
  return fail("invalid character " + describe(s_[pos_]) + " " + context);
}

// Checks that the next value begins with `first`; a value of another kind is
// a type fault, anything else a syntax fault.
bool jsonReader::expectValueOf(char first, const char* kind) {
  whitespace();
  if (pos_ < s_.size() && s_[pos_] == first) return true;
  const char* found = pos_ < s_.size() ? kindOf(s_[pos_]) : nullptr;
  if (!found) return syntaxFault("looking for beginning of value");
  std::string where = key_.empty() ? "" : " for key \"" + key_ + "\"";
  return fail(std::string("cannot read ") + found + " as " + kind + where);
}

bool jsonReader::null() {
  whitespace();
  if (s_.compare(pos_, 4, "null") != 0) return false;
  pos_ += 4;
  return true;
}

bool jsonReader::literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= s_.size() || s_[pos_] != c) return syntaxFault("in literal");
    ++pos_;
  }
  return true;
}

bool jsonReader::boolean(bool& out) {
  whitespace();
  bool value = pos_ < s_.size() && s_[pos_] == 't';
  if (!value && !expectValueOf('f', "boolean")) return false;
  if (!literal(value ? "true" : "false")) return false;
  out = value;
  return true;
}

namespace {

// What the escapes of one letter stand for, by the letter; 0 for the others.
constexpr auto kSimpleEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// What the escape of one letter whose backslash is at p stands for, moving p
// past it; 0, with p left where it is, for anything else.
char simpleEscape(const char*& p, const char* last) {
  char simple = last - p > 1 ? kSimpleEscapes[static_cast<unsigned char>(p[1])] : 0;
  if (simple) p += 2;
  return simple;
}

// The \\u escape of a character other than a surrogate at p, decoded into
// `decoded`: its length, with p moved past the escape; 0, with p left where it
// is, for anything else.
size_t characterEscape(const char*& p, const char* last, char decoded[4]) {
  long u = last - p >= 6 && p[1] == 'u' ? hex4(p + 2) : -1;
  if (u < 0 || isSurrogate(u)) return 0;
  p += 6;
  return encodeRune(decoded, static_cast<uint32_t>(u));
}

// Where a string's decoded bytes go. `plain` takes the run of plain bytes
// from `at` towards `last`, moving `at` past it; `put` takes the byte of a
// simple escape, and `putRune` one to four decoded bytes once the escaped
// ones up to `readTo` are read, returning false when they do not fit.

// Decoded bytes appended to a string, or only checked when there is none.
struct appendSink {
  std::string* out;
  void plain(const char*& at, const char* last) {
    const char* from = at;
    skipPlain<direction::reading>(at, last);
    if (out) out->append(from, at);
  }
  void put(char c) {
    if (out) *out += c;
  }
  bool putRune(const char* bytes, size_t n, const char*) {
    if (out) out->append(bytes, n);
    return true;
  }
};

// Decoded bytes written over the string's own escaped ones, from `end` on.
// They never outgrow them (an escape is longer than what it stands for, a
// character is copied as it is), except where an ill-formed byte becomes the
// three bytes of U+FFFD.
template <typename Blocks>
struct inPlaceSink {
  char* end;
  // With the escapes of one letter and those of characters, nearly all of
  // those in text, decoded as the scan meets them. What a \\u escape stands
  // for is shorter than it.
  void plain(const char*& at, const char* last) {
    movePlain<direction::reading, Blocks>(end, at, last, [last](char*& o, const char*& p) {
      if (*p != '\\') return false;
      if (char simple = simpleEscape(p, last)) {
        *o++ = simple;
        return true;
      }
      char decoded[4];
      size_t len = characterEscape(p, last, decoded);
      for (size_t k = 0; k < len; ++k) *o++ = decoded[k];
      return len != 0;
    });
  }
  void put(char c) { *end++ = c; }
  bool putRune(const char* bytes, size_t n, const char* readTo) {
    if (end + n > readTo) return false;
    // From the text at or after `end`, or from elsewhere: copied forwards,
    // so that a byte is read before it can be overwritten, and without a call.
    end[0] = bytes[0];
    if (n > 1) end[1] = bytes[1];
    if (n > 2) end[2] = bytes[2];
    if (n > 3) end[3] = bytes[3];
    end += n;
    return true;
  }
};

}  // namespace

bool jsonReader::string(std::string& out) {
  out.clear();
  if (!expectValueOf('"', "string")) return false;
  ++pos_;
  appendSink sink{&out};
  return scanString(sink);
}

bool jsonReader::stringView(std::string_view& out, std::string& scratch) {
  if (!expectValueOf('"', "string")) return false;
  size_t start = ++pos_;
  if (writable_) {
    char* end = writable_ + start;
    if (decodeInPlace(end)) {
      out = std::string_view(writable_ + start, end);
      return true;
    }
    if (failed()) return false;
    // Out of room: the rest is decoded after what is done.
    scratch.assign(writable_ + start, end);
  } else {
    const char* end = s_.data() + start;
    skipPlain<direction::reading>(end, s_.data() + s_.size());
    if (end < s_.data() + s_.size() && *end == '"') {
      out = std::string_view(s_.data() + start, end);
      pos_ = static_cast<size_t>(end - s_.data()) + 1;
      return true;
    }
    scratch.clear();
  }
  appendSink rest{&scratch};
  if (!scanString(rest)) return false;
  out = scratch;
  return true;
}

// The string at pos_ decoded over its own bytes with the scan of `Blocks`.
template <typename Blocks>
bool jsonReader::decodeInPlaceWith(char*& end) {
  inPlaceSink<Blocks> sink{end};
  bool ok = scanString(sink);
  end = sink.end;
  return ok;
}

// Each with everything it calls inlined: no call in the loop takes its
// registers.
#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::flatten]] bool jsonReader::decodeInPlaceAvx2(char*& end) {
  return decodeInPlaceWith<plain_detail::avx2>(end);
}
#endif
[[gnu::flatten]] bool jsonReader::decodeInPlaceNative(char*& end) {
  return decodeInPlaceWith<plain_detail::native>(end);
}

// A frame's text is decoded here.
bool jsonReader::decodeInPlace(char*& end) {
#if defined(__x86_64__)
  if (chosenScan() == blockScan::avx2) return decodeInPlaceAvx2(end);
#endif
  return decodeInPlaceNative(end);
}

// The position and the sink are kept in locals: members would be reloaded
// after every byte that the sink stores, since a char may alias anything.
template <typename Sink>
bool jsonReader::scanString(Sink& sink) {
  Sink out = sink;
  const char* const text = s_.data();
  const char* const last = text + s_.size();
  const char* at = text + pos_;
  bool ok = true;
  while (true) {
    out.plain(at, last);
    unsigned char c = at < last ? static_cast<unsigned char>(*at) : 0;
    if (c == '\\') {
      if (char simple = simpleEscape(at, last)) {
        out.put(simple);
        continue;
      }
      char decoded[4];
      // A character's escape decodes here; a surrogate, or a fault, below.
      if (size_t len = characterEscape(at, last, decoded)) {
        out.putRune(decoded, len, at);
        continue;
      }
      pos_ = static_cast<size_t>(at - text);
      size_t len = unicodeEscape(decoded);
      if (!len) {
        ok = false;
        break;
      }
      at = text + pos_;
      out.putRune(decoded, len, at);
      continue;
    }
    pos_ = static_cast<size_t>(at - text);
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c < 0x20) {
      ok = syntaxFault("in string literal");
      break;
    }
    // The run ends at a byte beyond ASCII only where it is ill-formed.
    if (!out.putRune(kReplacement.data(), kReplacement.size(), at + 1)) {
      ok = false;
      break;
    }
    ++at;
  }
  sink = out;
  return ok;
}

// Decodes the \u escape whose backslash is at pos_ (scanString takes the
// escapes of one letter itself) and moves past it; the length of what it
// stands for, or 0 after a fault.
size_t jsonReader::unicodeEscape(char decoded[4]) {
  const char* p = s_.data();
  size_t n = s_.size();
  if (++pos_ >= n) return syntaxFault("in string escape code");
  if (p[pos_] != 'u') return syntaxFault("in string escape code");
  ++pos_;
  auto hexAt = [&](size_t at) { return at + 4 <= n ? hex4(p + at) : -1; };
  long u = hexAt(pos_);
  if (u < 0) {
    while (pos_ < n && hexValue(p[pos_]) >= 0) ++pos_;
    return syntaxFault("in \\u hexadecimal character escape");
  }
  pos_ += 4;
  uint32_t cp = static_cast<uint32_t>(u);
  if (isSurrogate(u)) {
    // A high surrogate pairs with an immediately following low one; any
    // other surrogate is replaced, and what follows is read on its own.
    long lo = pos_ + 1 < n && p[pos_] == '\\' && p[pos_ + 1] == 'u' ? hexAt(pos_ + 2) : -1;
    if (cp < 0xDC00 && lo >= 0xDC00 && lo < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(lo) - 0xDC00);
      pos_ += 6;
    } else {
      cp = 0xFFFD;
    }
  }
  return encodeRune(decoded, cp);
}

bool jsonReader::scanNumber(std::string_view& token) {
  size_t start = pos_, n = s_.size();
  auto digits = [&] {
    size_t from = pos_;
    while (pos_ < n && isDigit(s_[pos_])) ++pos_;
    return pos_ > from;
  };
  if (pos_ < n && s_[pos_] == '-') ++pos_;
  if (pos_ < n && s_[pos_] == '0') {
    ++pos_;
  } else if (!digits()) {
    return syntaxFault("in numeric literal");
  }
  if (pos_ < n && s_[pos_] == '.') {
    ++pos_;
    if (!digits()) return syntaxFault("after decimal point in numeric literal");
  }
  if (pos_ < n && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digits()) return syntaxFault("in exponent of numeric literal");
  }
  token = s_.substr(start, pos_ - start);
  return true;
}

bool jsonReader::integer(int64_t& out) {
  whitespace();
  if (pos_ < s_.size() && s_[pos_] != '-' && !isDigit(s_[pos_])) return expectValueOf('-', "integer");
  std::string_view token;
  if (!scanNumber(token)) return false;
  bool negative = token[0] == '-';
  std::string_view digits = token.substr(negative);
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  for (char c : digits) {
    if (!isDigit(c))
      return fail("cannot read number " + std::string(token) + " as integer for key \"" + key_ + "\"");
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (limit - d) / 10)
      return fail("number " + std::string(token) + " overflows a 64-bit integer");
    v = v * 10 + d;
  }
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

bool jsonReader::open(char bracket) {
  if (!expectValueOf(bracket, bracket == '{' ? "object" : "array")) return false;
  ++pos_;
  if (++depth_ > kMaxDepth) return fail("exceeded max depth");
  return true;
}

bool jsonReader::closeIfNext(char bracket) {
  whitespace();
  if (pos_ >= s_.size() || s_[pos_] != bracket) return false;
  ++pos_;
  --depth_;
  return true;
}

bool jsonReader::nextMember(char bracket) {
  whitespace();
  if (pos_ < s_.size() && s_[pos_] == ',') {
    ++pos_;
    return true;
  }
  if (closeIfNext(bracket)) return false;
  return syntaxFault(bracket == '}' ? "after object key:value pair" : "after array element");
}

bool jsonReader::memberKey(std::string& key) {
  whitespace();
  key.clear();
  if (pos_ >= s_.size() || s_[pos_] != '"') return syntaxFault("looking for beginning of object key string");
  ++pos_;
  appendSink sink{&key};
  if (!scanString(sink)) return false;
  whitespace();
  if (pos_ >= s_.size() || s_[pos_] != ':') return syntaxFault("after object key");
  ++pos_;
  return true;
}

// Iterative, so that deep nesting costs no stack: `open` holds the brackets
// entered since the skip began.
bool jsonReader::skip() {
  std::string open;
  while (true) {
    // A value.
    whitespace();
    if (pos_ >= s_.size()) return syntaxFault("looking for beginning of value");
    char c = s_[pos_];
    if (c == '{' || c == '[') {
      ++pos_;
      if (++depth_ > kMaxDepth) return fail("exceeded max depth");
      open += c;
      whitespace();
      if (pos_ < s_.size() && s_[pos_] == (c == '{' ? '}' : ']')) {
        ++pos_;
        --depth_;
        open.pop_back();
      } else {
        if (c == '{' && !memberKey(key_)) return false;
        continue;
      }
    } else if (c == '"') {
      ++pos_;
      appendSink check{nullptr};
      if (!scanString(check)) return false;
    } else if (c == 't') {
      if (!literal("true")) return false;
    } else if (c == 'f') {
      if (!literal("false")) return false;
    } else if (c == 'n') {
      if (!literal("null")) return false;
    } else if (c == '-' || isDigit(c)) {
      std::string_view token;
      if (!scanNumber(token)) return false;
    } else {
      return syntaxFault("looking for beginning of value");
    }
    // After a value: close what ends here, then expect the next element.
    while (true) {
      if (open.empty()) return true;
      char close = open.back() == '{' ? '}' : ']';
      if (!nextMember(close)) {
        if (failed()) return false;
        open.pop_back();
        continue;
      }
      if (open.back() == '{' && !memberKey(key_)) return false;
      break;
    }
  }
}

bool jsonReader::end() {
  whitespace();
  if (pos_ < s_.size()) return syntaxFault("after top-level value");
  return true;
}

namespace {

// Field names are ASCII. Under simple case folding the only characters
// outside ASCII that fold onto an ASCII letter are the Kelvin sign (k) and
// the long s (s).
uint32_t fold(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
  if (cp == 0x212A) return 'k';
  if (cp == 0x017F) return 's';
  return cp;
}

bool foldEqual(std::string_view key, std::string_view field) {
  size_t i = 0, j = 0;
  while (i < key.size() && j < field.size()) {
    uint32_t a, b;
    size_t la = decodeRune(key, i, a), lb = decodeRune(field, j, b);
    if (!la || !lb || fold(a) != fold(b)) return false;
    i += la;
    j += lb;
  }
  return i == key.size() && j == field.size();
}

}  // namespace

int matchKey(std::string_view key, std::initializer_list<std::string_view> fields) {
  int index = 0;
  for (std::string_view f : fields) {
    if (f == key) return index;
    ++index;
  }
  index = 0;
  for (std::string_view f : fields) {
    if (foldEqual(key, f)) return index;
    ++index;
  }
  return -1;
}

}  // namespace zorvane
