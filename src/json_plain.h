// Finding the bytes that a JSON string holds as they are, 16 at a time: the
// relay's output and input pass through here, mostly as runs of such bytes
// between a line feed, a tab, a quote or a multi-byte character.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace zorvane {

// Printable ASCII other than the quotation mark and the backslash: the bytes
// that neither JSON escaping nor UTF-8 checking has to look at.
constexpr bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// plainPrefix gives the length of the leading run of plain bytes of `s`.
//
// movePlain copies the leading run of plain bytes of the `n` bytes at `from`
// to `to` and returns its length. `to` is either at or before `from` in the
// same buffer (a string decoded in place), or in another buffer with room for
// 16 bytes past the run. Bytes past the run's copy may be overwritten, but
// none at or after `from` plus the run's length.
//
// Both are inline: the reader and the writer call them once for every run,
// which in text is a few dozen bytes long.

namespace plain_detail {

#if defined(__SSE2__) || defined(__ARM_NEON)

constexpr size_t kBlock = 16;

#if defined(__SSE2__)

using block = __m128i;
inline block load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, block b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b); }

// One bit per byte that is not plain, the first byte lowest. A signed compare
// below 0x20 also takes the bytes from 0x80 up.
constexpr unsigned kBitsPerByte = 1;
inline uint64_t stops(block b) {
  block special = _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\\')));
  block low = _mm_cmplt_epi8(b, _mm_set1_epi8(0x20));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(special, low)));
}

#else

using block = uint8x16_t;
inline block load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
inline void store(char* p, block b) { vst1q_u8(reinterpret_cast<uint8_t*>(p), b); }

// NEON has no movemask: narrowing each 16-bit lane by four bits leaves four
// bits per byte, the first byte lowest.
constexpr unsigned kBitsPerByte = 4;
inline uint64_t stops(block b) {
  uint8x16_t special = vorrq_u8(vceqq_u8(b, vdupq_n_u8('"')), vceqq_u8(b, vdupq_n_u8('\\')));
  uint8x16_t outside = vcgeq_u8(vsubq_u8(b, vdupq_n_u8(0x20)), vdupq_n_u8(0x60));  // not 0x20..0x7F
  uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(vorrq_u8(special, outside)), 4);
  return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
}

#endif

inline size_t firstStop(uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits)) / kBitsPerByte; }

#endif

inline size_t plainTail(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && isPlain(static_cast<unsigned char>(p[i]))) ++i;
  return i;
}

}  // namespace plain_detail

inline size_t plainPrefix(std::string_view s) {
  using namespace plain_detail;
  const char* p = s.data();
  size_t n = s.size(), i = 0;
#if defined(__SSE2__) || defined(__ARM_NEON)
  for (; i + kBlock <= n; i += kBlock)
    if (uint64_t bits = stops(load(p + i))) return i + firstStop(bits);
#endif
  return i + plainTail(p + i, n - i);
}

inline size_t movePlain(char* to, const char* from, size_t n) {
  using namespace plain_detail;
  if (to == from) return plainPrefix(std::string_view(from, n));
  size_t i = 0;
#if defined(__SSE2__) || defined(__ARM_NEON)
  // A whole block can always be stored: in place it ends before the bytes
  // still to be read. The block that holds a stop can be stored whole only
  // where its bytes past the stop land before `from`'s unread bytes: in
  // place, when the text has shrunk by a block or more.
  bool wholeBlocks = reinterpret_cast<uintptr_t>(from) - reinterpret_cast<uintptr_t>(to) >= kBlock;
  for (; i + kBlock <= n; i += kBlock) {
    block b = load(from + i);
    uint64_t bits = stops(b);
    if (!bits || wholeBlocks) store(to + i, b);
    if (bits) {
      size_t k = firstStop(bits);
      if (!wholeBlocks) std::memmove(to + i, from + i, k);
      return i + k;
    }
  }
#endif
  size_t k = plainTail(from + i, n - i);
  std::memmove(to + i, from + i, k);
  return i + k;
}

}  // namespace zorvane
