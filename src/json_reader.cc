#include "json_reader.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "ascii.h"
#include "json_plain.h"
#include "utf8.h"

namespace zorvane {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

// The \u escape at p, decoded into `decoded`: a high surrogate pairs with a
// low one escaped right after it, any other surrogate stands for U+FFFD (and
// what follows is read on its own). Its length, with p moved past what it
// read; 0, with p left where it is, when p holds no four hexadecimal digits.
[[gnu::always_inline]] inline size_t unicodeEscape(const char*& p, const char* last, char decoded[4]) {
  long u = last - p >= 6 && p[1] == 'u' ? hex4(p + 2) : -1;
  if (u < 0) return 0;
  uint32_t cp = static_cast<uint32_t>(u);
  size_t read = 6;
  if (isSurrogate(u)) {
    long low = cp < 0xDC00 && last - p >= 12 && p[6] == '\\' && p[7] == 'u' ? hex4(p + 8) : -1;
    if (low >= 0xDC00 && low < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
      read = 12;
    } else {
      cp = 0xFFFD;
    }
  }
  p += read;
  return encodeRune(decoded, cp);
}

// The escape whose backslash is at p, decoded into `decoded`: its length,
// never more than the bytes it read, with p moved past them; 0, with p left
// where it is, for a malformed escape. The one decoding of escapes, in place
// and into a string alike; inline, so that the kernels keep their registers.
[[gnu::always_inline]] inline size_t decodeEscape(const char*& p, const char* last, char decoded[4]) {
  if (char simple = last - p > 1 ? kSimpleEscapes[static_cast<unsigned char>(p[1])] : 0) {
    decoded[0] = simple;
    p += 2;
    return 1;
  }
  return unicodeEscape(p, last, decoded);
}

// Where a string's decoded bytes go. `plain` takes the run of plain bytes
// from `at` towards `last`, moving `at` past it; `putRune` takes one to four
// decoded bytes once the escaped ones up to `readTo` are read.

// Decoded bytes appended to a string, or only checked when there is none.
template <typename Kernel>
struct appendSink {
  std::string* out;
  void plain(const char*& at, const char* last) {
    const char* from = at;
    Kernel::template skip<direction::reading>(at, last);
    if (out) out->append(from, at);
  }
  void putRune(const char* bytes, size_t n, const char*) {
    if (out) out->append(bytes, n);
  }
};

// Decoded bytes written over the string's own escaped ones, from `end` on.
// They never outgrow them (an escape is longer than what it stands for, a
// character is copied as it is), except where an ill-formed byte becomes the
// three bytes of U+FFFD: what does not fit then waits in `pending`, and goes
// in place as soon as escapes have made room for it, so that a long text
// with an ill-formed byte near its start is not decoded into a copy of its
// own. Only a text that ends longer than its escaped bytes ends with bytes
// pending.
template <typename Kernel>
struct inPlaceSink {
  char* end;
  std::string* pending;
  void plain(const char*& at, const char* last) {
    if (pending->empty()) {
      // With the escapes decoded as the kernel meets them: all but
      // malformed ones, which end the run.
      Kernel::move(end, at, last, [last](char*& o, const char*& p) {
        if (*p != '\\') return false;
        char decoded[4];
        size_t len = decodeEscape(p, last, decoded);
        // What an escape stands for lands before the bytes still to be read.
        assert(o + len <= p);
        for (size_t k = 0; k < len; ++k) *o++ = decoded[k];
        return len != 0;
      });
      return;
    }
    const char* from = at;
    Kernel::template skip<direction::reading>(at, last);
    pending->append(from, at);
    settle(at);
  }
  void putRune(const char* bytes, size_t n, const char* readTo) {
    if (pending->empty() && end + n <= readTo) {
      // From the text at or after `end`, or from elsewhere: copied
      // forwards, so that a byte is read before it can be overwritten, and
      // without a call.
      end[0] = bytes[0];
      if (n > 1) end[1] = bytes[1];
      if (n > 2) end[2] = bytes[2];
      if (n > 3) end[3] = bytes[3];
      end += n;
      return;
    }
    pending->append(bytes, n);
    settle(readTo);
  }
  // The pending bytes in place, once they fit before `readTo`.
  void settle(const char* readTo) {
    if (end + pending->size() > readTo) return;
    std::memcpy(end, pending->data(), pending->size());
    end += pending->size();
    pending->clear();
  }
};

}  // namespace

bool jsonReader::string(std::string& out) {
  out.clear();
  if (!expectValueOf('"', "string")) return false;
  ++pos_;
  return appendString(&out);
}

// In place where the text may be changed, unless the decoded text ends
// longer than the escaped one; else into `scratch`.
bool jsonReader::stringView(std::string_view& out, std::string& scratch) {
  if (!expectValueOf('"', "string")) return false;
  size_t start = ++pos_;
  scratch.clear();
  if (!writable_) {
    if (!appendString(&scratch)) return false;
    out = scratch;
    return true;
  }
  char* end = writable_ + start;
  if (!decodeInPlace(end, scratch)) return false;
  if (scratch.empty()) {
    out = std::string_view(writable_ + start, end);
  } else {
    scratch.insert(0, writable_ + start, static_cast<size_t>(end - (writable_ + start)));
    out = scratch;
  }
  return true;
}

bool jsonReader::appendString(std::string* out) {
  return withScan(chosenScan(), [&](auto kernel) {
    appendSink<decltype(kernel)> sink{out};
    return scanString(sink);
  });
}

// A frame's text is decoded here.
bool jsonReader::decodeInPlace(char*& end, std::string& pending) {
  return withScan(chosenScan(), [&](auto kernel) {
    inPlaceSink<decltype(kernel)> sink{end, &pending};
    bool ok = scanString(sink);
    end = sink.end;
    return ok;
  });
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
    pos_ = static_cast<size_t>(at - text);
    if (c == '\\') {
      char decoded[4];
      size_t len = decodeEscape(at, last, decoded);
      if (!len) {
        ok = escapeFault();
        break;
      }
      out.putRune(decoded, len, at);
      continue;
    }
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c < 0x20) {
      ok = syntaxFault("in string literal");
      break;
    }
    // The run ends at a byte beyond ASCII only where it is ill-formed.
    out.putRune(kReplacement.data(), kReplacement.size(), at + 1);
    ++at;
  }
  sink = out;
  return ok;
}

// The fault of the malformed escape whose backslash is at pos_, which is
// moved to the byte it names.
bool jsonReader::escapeFault() {
  const char* p = s_.data();
  size_t n = s_.size();
  if (++pos_ >= n || p[pos_] != 'u') return syntaxFault("in string escape code");
  ++pos_;
  while (pos_ < n && hexValue(p[pos_]) >= 0) ++pos_;
  return syntaxFault("in \\u hexadecimal character escape");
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
  if (!appendString(&key)) return false;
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
      if (!appendString(nullptr)) return false;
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
