// The JSON writer shared by frames and reports: compact, members in the order
// given, no HTML escaping, invalid UTF-8 written as U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane {

// The most bytes that writeJSONString needs for a string of n bytes: six for
// a byte written as \u00xx, the quotes, and the 32 bytes that a block of the
// plain-run copy may store past its end.
constexpr size_t jsonStringRoom(size_t n) { return 6 * n + 2 + 64; }

// Writes `s` as a JSON string at `out`, which has room for
// jsonStringRoom(s.size()) bytes, and returns the end of what it wrote:
// \" \\ \b \t \n \f \r, other control characters as \u00xx, U+2028 and
// U+2029 escaped, every other character as its own UTF-8 bytes, and each byte
// of an ill-formed sequence as U+FFFD.
char* writeJSONString(char* out, std::string_view s);

// Appends `s` as a JSON string, as writeJSONString writes it.
void appendJSONString(std::string& out, std::string_view s);

// One JSON object, written compactly with its members in the order added.
class jsonObject {
 public:
  jsonObject& str(std::string_view key, std::string_view value);
  jsonObject& boolean(std::string_view key, bool value);
  jsonObject& integer(std::string_view key, int64_t value);
  jsonObject& strings(std::string_view key, const std::vector<std::string>& values);
  jsonObject& object(std::string_view key, const jsonObject& value);

  // The encoded object, without a line feed.
  std::string text() const { return out_ + '}'; }

 private:
  void key(std::string_view key);
  std::string out_ = "{";
};

}  // namespace zorvane
