/*
 * Reads numbers with std::from_chars, which takes no leading space or "+"; the parse must end
 * where the word does.
 */
#include "numbers.h"

#include <charconv>

namespace zorvane::demo {

// On failure out may have changed: "12x" stores 12 and returns false.
bool parseInteger(std::string_view word, int64_t& out) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return !word.empty() && ec == std::errc() && end == word.data() + word.size();
}

bool parseSeconds(std::string_view word, duration& out) {
  // The fixed format leaves "1e3" unfinished at the "e", so it is refused.
  double seconds = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), seconds, std::chars_format::fixed);
  // The bound keeps the conversion to nanoseconds within 64 bits.
  if (word.empty() || ec != std::errc() || end != word.data() + word.size() || !(seconds >= 0 && seconds <= 1e9))
    return false;
  out = std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds));
  return true;
}

}  // namespace zorvane::demo
