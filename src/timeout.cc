#include "timeout.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "ascii.h"

namespace zorvane {
namespace {

// The magnitude of the most negative duration; sums are kept in unsigned
// arithmetic against it.
constexpr uint64_t kLimit = uint64_t(1) << 63;

std::optional<uint64_t> unitOf(std::string_view name) {
  constexpr struct {
    std::string_view name;
    uint64_t ns;
  } units[] = {
      {"ns", 1},
      {"us", 1000},
      {"\xc2\xb5s", 1000},  // micro sign
      {"\xce\xbcs", 1000},  // Greek mu
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60000000000},
      {"h", 3600000000000},
  };
  for (const auto& u : units)
    if (u.name == name) return u.ns;
  return std::nullopt;
}

// Consumes leading digits; nullopt when their value passes kLimit.
std::optional<uint64_t> leadingInt(std::string_view& s) {
  uint64_t x = 0;
  for (; !s.empty() && isDigit(s[0]); s.remove_prefix(1)) {
    if (x > kLimit / 10) return std::nullopt;
    x = x * 10 + (s[0] - '0');
    if (x > kLimit) return std::nullopt;
  }
  return x;
}

// The digits of a fraction, worth value / scale.
struct fraction {
  uint64_t value = 0;
  double scale = 1;
};

// Consumes the digits of a fraction. Digits past what 64 bits hold are
// dropped rather than rounded: they are worth far less than a nanosecond of
// the largest unit.
fraction leadingFraction(std::string_view& s) {
  fraction f;
  bool full = false;
  for (; !s.empty() && isDigit(s[0]); s.remove_prefix(1)) {
    uint64_t digit = s[0] - '0';
    if (full || f.value > (kLimit - 1) / 10 || f.value * 10 + digit > kLimit) {
      full = true;
      continue;
    }
    f.value = f.value * 10 + digit;
    f.scale *= 10;
  }
  return f;
}

// A signed sequence of numbers with units, such as "1h30m" or "-1.5us"; the
// lone text "0" needs no unit.
std::optional<duration> parseDuration(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return duration::zero();
  if (s.empty()) return std::nullopt;
  uint64_t total = 0;
  while (!s.empty()) {
    size_t before = s.size();
    std::optional<uint64_t> whole = leadingInt(s);
    if (!whole) return std::nullopt;
    bool hasWhole = s.size() != before;
    fraction part;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      before = s.size();
      part = leadingFraction(s);
      hasFraction = s.size() != before;
    }
    if (!hasWhole && !hasFraction) return std::nullopt;

    size_t unitEnd = 0;
    while (unitEnd < s.size() && s[unitEnd] != '.' && !isDigit(s[unitEnd])) ++unitEnd;
    std::optional<uint64_t> unit = unitOf(s.substr(0, unitEnd));
    s.remove_prefix(unitEnd);
    if (!unit || *whole > kLimit / *unit) return std::nullopt;
    uint64_t v = *whole * *unit;
    // The whole part is scaled in integers, exactly; the fraction of a unit
    // is at most 3.6e12 ns, which a double carries to the nanosecond.
    if (part.value > 0)
      v += static_cast<uint64_t>(static_cast<double>(part.value) * (static_cast<double>(*unit) / part.scale));
    if (v > kLimit - total) return std::nullopt;
    total += v;
  }
  if (negative) return duration(static_cast<int64_t>(0 - total));
  if (total > kLimit - 1) return std::nullopt;
  return duration(static_cast<int64_t>(total));
}

bool equalsIgnoringCase(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    if (c != lower[i]) return false;
  }
  return true;
}

size_t skipDigits(std::string_view s, size_t i) {
  while (i < s.size() && isDigit(s[i])) ++i;
  return i;
}

// The forms of a number of seconds: sign, digits, fraction and exponent, or a
// word for infinity or not-a-number. strtod alone would also take leading
// blanks, hexadecimal and "nan(...)".
bool isDecimalNumber(std::string_view s) {
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  if (equalsIgnoringCase(s, "inf") || equalsIgnoringCase(s, "infinity") || equalsIgnoringCase(s, "nan"))
    return true;
  size_t i = skipDigits(s, 0);
  size_t digits = i;
  if (i < s.size() && s[i] == '.') {
    size_t end = skipDigits(s, i + 1);
    digits += end - i - 1;
    i = end;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t end = skipDigits(s, i);
    if (end == i) return false;
    i = end;
  }
  return i == s.size();
}

std::optional<double> parseSeconds(std::string_view text) {
  if (!isDecimalNumber(text)) return std::nullopt;
  std::string terminated(text);
  // The decimal point is ".": the relay never leaves the C locale.
  errno = 0;
  double seconds = std::strtod(terminated.c_str(), nullptr);
  // Out of range is a failure only on the large side: a number too small
  // for a double still reads as the tiny or zero value it comes to.
  if (errno == ERANGE && std::isinf(seconds)) return std::nullopt;
  return seconds;
}

}  // namespace

duration parseTimeout(std::string_view text) {
  if (std::optional<duration> d = parseDuration(text); d && *d > duration::zero()) return *d;
  if (std::optional<double> seconds = parseSeconds(text); seconds && *seconds > 0) {
    double ns = *seconds * 1e9;
    // 2^63, the first double past the largest duration.
    if (ns >= 9223372036854775808.0) return duration::max();
    return duration(static_cast<int64_t>(ns));
  }
  return kDefaultTimeout;
}

}  // namespace zorvane
