#include "json_plain.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorvane {

namespace {

static_assert(std::endian::native == std::endian::little, "the scan reads the first byte as the lowest");

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit set in each byte of w that is zero (and possibly in bytes
// above such a byte, which only matters after the first one).
uint64_t zeroBytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// The high bit set in each byte that ends a plain run (exact for the lowest
// such byte, which is all the scan needs).
uint64_t stops(uint64_t w) {
  uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;  // below 0x20
  return control | (w & kHighs) | zeroBytes(w ^ (kOnes * '"')) | zeroBytes(w ^ (kOnes * '\\'));
}

bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}  // namespace

size_t plainPrefix(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (uint64_t hit = stops(w)) return i + static_cast<size_t>(std::countr_zero(hit)) / 8;
  }
  while (i < n && isPlain(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

}  // namespace zorvane
