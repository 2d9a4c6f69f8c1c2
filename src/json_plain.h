// Finding the bytes that a JSON string holds as they are, 16 at a time: the
// relay's output and input pass through here, mostly as runs of such bytes
// between a line feed, a tab, a quote or an escape sequence.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace zorvane {

// Printable ASCII other than the quotation mark and the backslash: the ASCII
// bytes that JSON escaping does not touch.
constexpr bool isPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// A plain run is made of plain bytes and well-formed multi-byte characters.
// The reader takes every such character as it is; the writer escapes U+2028
// and U+2029, so for it they end a run.
enum class direction { reading, writing };

// skipPlain moves `p` past the plain run that starts there, before `last`.
//
// movePlain also copies the run to `o` and moves `o` past the copy. `o` is
// either at or before `p` in the same buffer (a string decoded in place), or
// in another buffer with room for 16 bytes past the copy. Bytes past the copy
// may be overwritten, but none from the end of the run on.
//
// A run ends at a quotation mark, a backslash, a control byte, an ill-formed
// byte, or (writing) U+2028 or U+2029. Blocks of plain ASCII cost a load, a few
// compares and a store; a multi-byte character is checked where it lies, and
// the scan goes on with the next block. Both are inline: the reader and the
// writer call them once for every run, which in text is a few dozen bytes.

namespace plain_detail {

// The length of the well-formed multi-byte character that begins the n bytes
// at p; 0 for an ill-formed byte, or when writing for U+2028 and U+2029.
template <direction D>
inline size_t characterLength(const char* p, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  size_t len = sequenceLength(u, n);
  if (D == direction::writing && len == 3 && u[0] == 0xE2 && u[1] == 0x80 && (u[2] & 0xFE) == 0xA8) return 0;
  return len;
}

// The plain run at p, byte by byte: the tail shorter than a block, and the
// twin that the tests hold the blocks to.
template <direction D>
inline size_t scalarRun(const char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      if (!isPlain(c)) break;
      ++i;
      continue;
    }
    size_t len = characterLength<D>(p + i, n - i);
    if (!len) break;
    i += len;
  }
  return i;
}

#if defined(__SSE2__) || defined(__ARM_NEON)

constexpr size_t kBlock = 16;

#if defined(__SSE2__)

using block = __m128i;
inline block load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(char* p, block b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b); }

// One bit per byte, the first byte lowest.
constexpr unsigned kBitsPerByte = 1;
// The bytes that are not plain ASCII. With bit 1 flipped, the quotation mark
// becomes 0x20, and a signed compare below 0x21 then takes it along with the
// control bytes and the bytes from 0x80 up.
inline uint64_t attention(block b) {
  block belowSpace = _mm_cmpgt_epi8(_mm_set1_epi8(0x21), _mm_xor_si128(b, _mm_set1_epi8(0x02)));
  block backslash = _mm_cmpeq_epi8(b, _mm_set1_epi8('\\'));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(belowSpace, backslash)));
}
// The bytes from 0x80 up.
inline uint64_t high(block b) { return static_cast<uint32_t>(_mm_movemask_epi8(b)); }

#else

using block = uint8x16_t;
inline block load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
inline void store(char* p, block b) { vst1q_u8(reinterpret_cast<uint8_t*>(p), b); }

// NEON has no movemask: narrowing each 16-bit lane by four bits leaves four
// bits per byte, the first byte lowest.
constexpr unsigned kBitsPerByte = 4;
inline uint64_t bits(uint8x16_t lanes) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}
inline uint64_t attention(block b) {
  uint8x16_t special = vorrq_u8(vceqq_u8(b, vdupq_n_u8('"')), vceqq_u8(b, vdupq_n_u8('\\')));
  uint8x16_t outside = vcgeq_u8(vsubq_u8(b, vdupq_n_u8(0x20)), vdupq_n_u8(0x60));  // not 0x20..0x7F
  return bits(vorrq_u8(special, outside));
}
inline uint64_t high(block b) { return bits(vcgeq_u8(b, vdupq_n_u8(0x80))); }

#endif

inline size_t firstOf(uint64_t bits) { return static_cast<size_t>(std::countr_zero(bits)) / kBitsPerByte; }
// The bits of the bytes before the k-th (k < 16).
inline uint64_t before(size_t k) { return (uint64_t{1} << (k * kBitsPerByte)) - 1; }

#endif

#if defined(__SSE2__) || defined(__ARM_NEON)
// Stores the first k bytes of b at o (k < kBlock), and nothing after them.
inline void storeFirst(char* o, block b, size_t k) {
  char bytes[kBlock];
  store(bytes, b);
  const char* s = bytes;
  // Fixed sizes, copied without a call.
  for (size_t size : {8, 4, 2, 1}) {
    if (k & size) {
      std::memcpy(o, s, size);
      o += size;
      s += size;
    }
  }
}
#endif

// Moves `p` past the plain run that starts there, before `last`; with kMove,
// copies the run to `o` and moves `o` past the copy.
template <direction D, bool kMove>
inline void run(char*& o, const char*& p, const char* last) {
#if defined(__SSE2__) || defined(__ARM_NEON)
  // The blocks that lie whole before `last`.
  while (static_cast<size_t>(last - p) >= kBlock) {
    block b = load(p);
    uint64_t look = attention(b);
    if (look) {
      // Each character before the byte that ends the run is checked where
      // it lies; the last may reach into the next block, which then starts
      // after it.
      uint64_t multi = high(b);
      size_t k = firstOf(look);
      while (multi & (uint64_t{1} << (k * kBitsPerByte))) {
        size_t len = characterLength<D>(p + k, static_cast<size_t>(last - p) - k);
        if (!len) break;
        k += len;
        if (k >= kBlock) break;
        look &= ~before(k);
        if (!look) {
          k = kBlock;
          break;
        }
        k = firstOf(look);
      }
      if (k < kBlock) {
        // A whole block can always be stored: in place it ends before the
        // bytes still to be read. The block that ends the run can be stored
        // whole only where its bytes past the run land before the unread
        // bytes: in place, when the text has shrunk by a block or more.
        if (kMove) {
          if (reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(o) >= kBlock)
            store(o, b);
          else
            storeFirst(o, b, k);
          o += k;
        }
        p += k;
        return;
      }
      if (k > kBlock) {
        if (kMove) {
          // With the bytes of the character that reach past the block,
          // loaded before a store in place can overwrite them.
          block tail = load(p + k - kBlock);
          store(o, b);
          store(o + k - kBlock, tail);
          o += k;
        }
        p += k;
        continue;
      }
    }
    if (kMove) {
      store(o, b);
      o += kBlock;
    }
    p += kBlock;
  }
#endif
  size_t k = scalarRun<D>(p, static_cast<size_t>(last - p));
  if (kMove) {
    std::memmove(o, p, k);
    o += k;
  }
  p += k;
}

}  // namespace plain_detail

template <direction D>
inline void skipPlain(const char*& p, const char* last) {
  char* unused = nullptr;
  plain_detail::run<D, false>(unused, p, last);
}

template <direction D>
inline void movePlain(char*& o, const char*& p, const char* last) {
  plain_detail::run<D, true>(o, p, last);
}

}  // namespace zorvane
