// Finding the bytes that a JSON string holds as they are, a block at a time:
// the relay's output and input pass through here, mostly as runs of such
// bytes between a line feed, a tab, a quote or an escape sequence.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__SSE2__)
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
// copyPlain also copies the run to `o`, in another buffer with room for
// kPlainSlack bytes past the copy, and moves `o` past the copy; movePlain
// does the same with `o` at or before `p` in the same buffer (a string
// decoded in place). Bytes past the copy may be overwritten, but none from
// the end of the run on. Both go on after each byte that ends a run and that
// takeStop(o, p) takes (an escape, written at o), until a byte that it does
// not take: the escapes that text is full of cost no return to the caller.
//
// A run ends at a quotation mark, a backslash, a control byte, an ill-formed
// byte, or (writing) U+2028 or U+2029. Blocks of plain ASCII cost a load, a
// few compares and a store; a multi-byte character is checked where it lies,
// and the scan goes on with the next block. A text read in place, once it has
// shrunk by a span, is read 64 bytes at a time (movePast): the characters of
// a span are checked at once, its stops found from masks, so that neither a
// character nor a block costs a branch of its own. Both are inline: the reader
// and the writer call them once for every run, which in text is a few dozen
// bytes.
//
// The blocks are those of the instruction set `Blocks`: 16 bytes of SSE2 or
// NEON by default, 32 of AVX2 where chosenScan() says so. A function that
// uses avx2 is compiled for it, with everything it calls inlined (the target
// and flatten attributes), and called only after that test.

// The most bytes that a block stores past a run's copy.
constexpr size_t kPlainSlack = 32;

// The block scans, as the build switch ZORVANE_SIMD names them.
enum class blockScan { scalar, sse2, neon, avx2 };

constexpr const char* nameOf(blockScan s) {
  switch (s) {
    case blockScan::scalar: return "scalar";
    case blockScan::sse2: return "sse2";
    case blockScan::neon: return "neon";
    case blockScan::avx2: return "avx2";
  }
  return "";
}

#if defined(ZORVANE_SIMD_SSE2) && !defined(__SSE2__)
#error "ZORVANE_SIMD=sse2 needs a processor with SSE2"
#endif
#if defined(ZORVANE_SIMD_AVX2) && !defined(__x86_64__)
#error "ZORVANE_SIMD=avx2 needs an x86-64 processor"
#endif

namespace plain_detail {

// The bytes that movePast looks at at once, and the shrink from which it
// moves a text in place: its copies then stay clear of the span it is at and
// of the three bytes before it, which the check of a span looks back at.
constexpr size_t kSpan = 64;
constexpr size_t kSpanShrink = kSpan + 4;

// Whether the instruction set checks spans (SSE2 and AVX2 do).
template <typename Blocks>
concept checksSpans = requires(const char* p) { Blocks::spanFaults(p); };

// The length of the well-formed multi-byte character that begins the n bytes
// at p; 0 for an ill-formed byte, or when writing for U+2028 and U+2029.
template <direction D>
inline size_t characterLength(const char* p, size_t n) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  size_t len = sequenceLength(u, n);
  if (D == direction::writing && len == 3 && u[0] == 0xE2 && u[1] == 0x80 && (u[2] & 0xFE) == 0xA8) return 0;
  return len;
}

// The plain run at p, byte by byte: the tail shorter than a block, and all
// of it without blocks.
template <direction D>
inline size_t scalarRun(const char* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (isPlain(c)) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    size_t len = characterLength<D>(p + i, n - i);
    if (!len) break;
    i += len;
  }
  return i;
}

// Each instruction set gives its block size and, for the block at p, the
// mask `attention` of the bytes that are not plain ASCII (kBitsPerByte bits
// per byte, the first byte lowest); and its copies to o: `copy` the whole
// block, `copyWithTail` the whole block and the one that ends k bytes after
// p (k > kBlock), both loaded before either is stored. SSE2 and AVX2 also
// give, for the span of kSpan bytes at p, the masks `backslashes` and
// `endings` (one bit per byte) and `spanFaults`, its check for well-formed
// UTF-8, which movePast uses. A block is loaded from memory at every use: no
// vector crosses a call, so that avx2's, whose functions are compiled for
// AVX2, may be called from code that is not; once inlined, the loads of a
// block are one.

// The first k bytes at p copied to o (k < kBlock), forwards in pieces of
// fixed sizes, each loaded before it is stored, so that o may lie before p
// in the same buffer; and without a call.
template <size_t kBlock>
inline void copyFirst(char* o, const char* p, size_t k) {
  for (size_t size = kBlock / 2; size; size /= 2) {
    if (k & size) {
      std::memmove(o, p, size);
      o += size;
      p += size;
    }
  }
}

#if defined(__SSE2__)

struct sse2 {
  static constexpr blockScan kScan = blockScan::sse2;
  // Two vectors make a block: text, whose runs are a few dozen bytes long,
  // then meets half as many branches on whether a block ends its run.
  static constexpr size_t kBlock = 32;
  static constexpr unsigned kBitsPerByte = 1;
  static __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(char* p, __m128i b) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), b); }
  static __m128i set(int b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static uint64_t bits(__m128i low, __m128i high) {
    return static_cast<uint32_t>(_mm_movemask_epi8(low)) | static_cast<uint64_t>(_mm_movemask_epi8(high)) << 16;
  }
  // With bit 1 flipped, the quotation mark becomes 0x20, and a signed
  // compare below 0x21 then takes it along with the control bytes and the
  // bytes from 0x80 up.
  static __m128i attentionOf(__m128i b) {
    __m128i belowSpace = _mm_cmpgt_epi8(set(0x21), _mm_xor_si128(b, set(0x02)));
    return _mm_or_si128(belowSpace, _mm_cmpeq_epi8(b, set('\\')));
  }
  static uint64_t attention(const char* p) { return bits(attentionOf(load(p)), attentionOf(load(p + 16))); }
  // The quotation marks and control bytes: as attention without the bytes
  // from 0x80 up (an unsigned compare) and the backslash.
  static __m128i endingsOf(__m128i b) {
    __m128i x = _mm_xor_si128(b, set(0x02));
    return _mm_cmpeq_epi8(_mm_min_epu8(x, set(0x20)), x);
  }
  // Of the span at p, the backslashes, and the other bytes that end a run of
  // well-formed text.
  static uint64_t backslashes(const char* p) {
    __m128i b = set('\\');
    return bits(_mm_cmpeq_epi8(load(p), b), _mm_cmpeq_epi8(load(p + 16), b)) |
           bits(_mm_cmpeq_epi8(load(p + 32), b), _mm_cmpeq_epi8(load(p + 48), b)) << 32;
  }
  static uint64_t endings(const char* p) {
    return bits(endingsOf(load(p)), endingsOf(load(p + 16))) |
           bits(endingsOf(load(p + 32)), endingsOf(load(p + 48))) << 32;
  }
  static void copy(char* o, const char* p) {
    __m128i low = load(p), high = load(p + 16);
    store(o, low);
    store(o + 16, high);
  }
  static void copyWithTail(char* o, const char* p, size_t k) {
    __m128i low = load(p), high = load(p + 16), tailLow = load(p + k - 32), tailHigh = load(p + k - 16);
    store(o, low);
    store(o + 16, high);
    store(o + k - 32, tailLow);
    store(o + k - 16, tailHigh);
  }
  // The bytes of b that are not where well-formed UTF-8 allows them, given
  // the three bytes before each, with compares alone: SSE2 has no table
  // lookup. A byte that is none of these ends no sequence that began
  // before it.
  static __m128i faultsOf(__m128i b, __m128i back1, __m128i back2, __m128i back3) {
    // A continuation byte where, and only where, a lead byte one, two or
    // three back asks for one.
    __m128i continuation = _mm_cmplt_epi8(b, set(0xC0));
    __m128i due = _mm_or_si128(_mm_or_si128(_mm_subs_epu8(back1, set(0xBF)), _mm_subs_epu8(back2, set(0xDF))),
                               _mm_subs_epu8(back3, set(0xEF)));
    __m128i misplaced = _mm_cmpeq_epi8(_mm_cmpeq_epi8(due, _mm_setzero_si128()), continuation);
    // C0, C1 and F5 to FF, which never begin a sequence.
    __m128i never = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(b, set(0x01)), set(0xC1)), _mm_subs_epu8(b, set(0xF4)));
    // The second bytes that E0, ED, F0 and F4 narrow.
    __m128i second = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(back1, set(0xE0)), _mm_cmplt_epi8(b, set(0xA0))),
                     _mm_and_si128(_mm_cmpeq_epi8(back1, set(0xED)), _mm_cmpgt_epi8(b, set(0x9F)))),
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(back1, set(0xF0)), _mm_cmplt_epi8(b, set(0x90))),
                     _mm_and_si128(_mm_cmpeq_epi8(back1, set(0xF4)), _mm_cmpgt_epi8(b, set(0x8F)))));
    return _mm_or_si128(misplaced, _mm_or_si128(never, second));
  }
  // Whether the span at p is not well-formed UTF-8 where it lies, given the
  // three bytes before it.
  static bool spanFaults(const char* p) {
    __m128i faults = _mm_setzero_si128();
    for (size_t i = 0; i < kSpan; i += 16)
      faults = _mm_or_si128(faults, faultsOf(load(p + i), load(p + i - 1), load(p + i - 2), load(p + i - 3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) != 0xFFFF;
  }
};

#elif defined(__ARM_NEON)

struct neon {
  static constexpr blockScan kScan = blockScan::neon;
  static constexpr size_t kBlock = 16;
  // NEON has no movemask: narrowing each 16-bit lane by four bits leaves
  // four bits per byte.
  static constexpr unsigned kBitsPerByte = 4;
  static uint8x16_t load(const char* p) { return vld1q_u8(reinterpret_cast<const uint8_t*>(p)); }
  static void store(char* p, uint8x16_t b) { vst1q_u8(reinterpret_cast<uint8_t*>(p), b); }
  static uint64_t bits(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
  }
  static uint64_t attention(const char* p) {
    uint8x16_t b = load(p);
    uint8x16_t special = vorrq_u8(vceqq_u8(b, vdupq_n_u8('"')), vceqq_u8(b, vdupq_n_u8('\\')));
    uint8x16_t outside = vcgeq_u8(vsubq_u8(b, vdupq_n_u8(0x20)), vdupq_n_u8(0x60));  // not 0x20..0x7F
    return bits(vorrq_u8(special, outside));
  }
  static void copy(char* o, const char* p) { store(o, load(p)); }
  static void copyWithTail(char* o, const char* p, size_t k) {
    uint8x16_t b = load(p), tail = load(p + k - kBlock);
    store(o, b);
    store(o + k - kBlock, tail);
  }
};

#endif

// The byte-by-byte scan alone: where there is no vector unit, and the twin
// that the tests hold the blocks to.
struct scalar {
  static constexpr blockScan kScan = blockScan::scalar;
};

// The scan of every processor of the build's kind, unless the build pins
// the scalar one; AVX2 is used beside it where chosenScan() says so.
#if defined(ZORVANE_SIMD_SCALAR)
using native = scalar;
#elif defined(__SSE2__)
using native = sse2;
#elif defined(__ARM_NEON)
using native = neon;
#else
using native = scalar;
#endif

#if defined(__x86_64__)

// The bytes that avx2's attention compares with, 32 of each.
struct alignas(32) avx2Constants {
  char twos[32], spaces[32], backslashes[32];
};
inline constexpr avx2Constants kAvx2Constants = [] {
  avx2Constants c{};
  for (int i = 0; i < 32; ++i) {
    c.twos[i] = 0x02;
    c.spaces[i] = 0x20;
    c.backslashes[i] = '\\';
  }
  return c;
}();

// What each pair of a byte and the one before it may be, as bits of
// faults that both the earlier byte's high and low nibble and the later
// byte's high nibble must show for the pair to be ill-formed. The bit of two
// continuation bytes in a row (0x80) is undone where the third or fourth byte
// of a character is due.
namespace utf8Pair {
constexpr uint8_t kTooShort = 1 << 0;   // a lead byte not followed by a continuation byte
constexpr uint8_t kTooLong = 1 << 1;    // a continuation byte after ASCII
constexpr uint8_t kOverlong3 = 1 << 2;  // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;   // F4 90..BF, F5..FF 90..BF
constexpr uint8_t kSurrogate = 1 << 4;  // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;  // C0 or C1, then a continuation byte
constexpr uint8_t kOverlong4 = 1 << 6;  // F0 80..8F, and F5..FF 80..8F
constexpr uint8_t kTwoContinuations = 1 << 7;
constexpr uint8_t kAnyLow = kTooShort | kTooLong | kTwoContinuations;
constexpr uint8_t kFirstHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kOverlong4};
constexpr uint8_t kFirstLow[16] = {
    kAnyLow | kOverlong3 | kOverlong2 | kOverlong4, kAnyLow | kOverlong2, kAnyLow, kAnyLow,
    kAnyLow | kTooLarge, kAnyLow | kTooLarge | kOverlong4, kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4, kAnyLow | kTooLarge | kOverlong4, kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4, kAnyLow | kTooLarge | kOverlong4, kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4 | kSurrogate, kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4};
constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kOverlong4,
    kTooLong | kOverlong2 | kTwoContinuations | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoContinuations | kSurrogate | kTooLarge,
    kTooShort, kTooShort, kTooShort, kTooShort};
}  // namespace utf8Pair

// avx2's tables and constants, each in both lanes.
struct alignas(32) utf8Tables {
  char firstHigh[32], firstLow[32], secondHigh[32], lowNibble[32], third[32], fourth[32], highBit[32];
};
inline constexpr utf8Tables kUtf8Tables = [] {
  utf8Tables t{};
  for (int i = 0; i < 32; ++i) {
    t.firstHigh[i] = static_cast<char>(utf8Pair::kFirstHigh[i % 16]);
    t.firstLow[i] = static_cast<char>(utf8Pair::kFirstLow[i % 16]);
    t.secondHigh[i] = static_cast<char>(utf8Pair::kSecondHigh[i % 16]);
    t.lowNibble[i] = 0x0F;
    t.third[i] = 0xE0 - 0x80;  // subtracted from E0 and up, 0x80 or more is left
    t.fourth[i] = 0xF0 - 0x80;
    t.highBit[i] = static_cast<char>(0x80);
  }
  return t;
}();

// As sse2, 32 bytes at a time.
struct avx2 {
  static constexpr blockScan kScan = blockScan::avx2;
  static constexpr size_t kBlock = 32;
  static constexpr unsigned kBitsPerByte = 1;
  [[gnu::target("avx2")]] static __m256i load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  [[gnu::target("avx2")]] static void store(char* p, __m256i b) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), b);
  }
  // The constants are read from memory: a compiler that sees their values
  // builds them in registers again and again, in the loop.
  [[gnu::target("avx2")]] static uint64_t attention(const char* p) {
    const avx2Constants* c = &kAvx2Constants;
    __asm__("" : "+r"(c));
    __m256i b = load(p), x = _mm256_xor_si256(b, load(c->twos));
    __m256i atMostSpace = _mm256_cmpeq_epi8(_mm256_min_epi8(x, load(c->spaces)), x);
    __m256i backslash = _mm256_cmpeq_epi8(b, load(c->backslashes));
    return bits(_mm256_or_si256(atMostSpace, backslash));
  }
  [[gnu::target("avx2")]] static uint32_t bits(__m256i b) { return static_cast<uint32_t>(_mm256_movemask_epi8(b)); }
  // As sse2's.
  [[gnu::target("avx2")]] static __m256i endingsOf(__m256i b, const avx2Constants* c) {
    __m256i x = _mm256_xor_si256(b, load(c->twos));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, load(c->spaces)), x);
  }
  [[gnu::target("avx2")]] static uint64_t backslashes(const char* p) {
    const avx2Constants* c = &kAvx2Constants;
    __asm__("" : "+r"(c));
    __m256i b = load(c->backslashes);
    return bits(_mm256_cmpeq_epi8(load(p), b)) | static_cast<uint64_t>(bits(_mm256_cmpeq_epi8(load(p + 32), b))) << 32;
  }
  [[gnu::target("avx2")]] static uint64_t endings(const char* p) {
    const avx2Constants* c = &kAvx2Constants;
    __asm__("" : "+r"(c));
    return bits(endingsOf(load(p), c)) | static_cast<uint64_t>(bits(endingsOf(load(p + 32), c))) << 32;
  }
  [[gnu::target("avx2")]] static void copy(char* o, const char* p) { store(o, load(p)); }
  [[gnu::target("avx2")]] static void copyWithTail(char* o, const char* p, size_t k) {
    __m256i b = load(p), tail = load(p + k - kBlock);
    store(o, b);
    store(o + k - kBlock, tail);
  }
  // As sse2's, with three table lookups for each pair of a byte and the one
  // before it (kUtf8Tables), and a compare for the third and fourth bytes.
  [[gnu::target("avx2")]] static __m256i faultsOf(__m256i b, __m256i back1, __m256i back2, __m256i back3,
                                                  const utf8Tables* t) {
    __m256i lowNibble = load(t->lowNibble);
    __m256i pair = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(load(t->firstHigh), _mm256_and_si256(_mm256_srli_epi16(back1, 4), lowNibble)),
            _mm256_shuffle_epi8(load(t->firstLow), _mm256_and_si256(back1, lowNibble))),
        _mm256_shuffle_epi8(load(t->secondHigh), _mm256_and_si256(_mm256_srli_epi16(b, 4), lowNibble)));
    // A continuation byte that a lead two or three back asks for.
    __m256i due = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(back2, load(t->third)), _mm256_subs_epu8(back3, load(t->fourth))),
        load(t->highBit));
    return _mm256_xor_si256(pair, due);
  }
  [[gnu::target("avx2")]] static bool spanFaults(const char* p) {
    const utf8Tables* t = &kUtf8Tables;
    __asm__("" : "+r"(t));
    __m256i faults = _mm256_or_si256(faultsOf(load(p), load(p - 1), load(p - 2), load(p - 3), t),
                                     faultsOf(load(p + 32), load(p + 31), load(p + 30), load(p + 29), t));
    return !_mm256_testz_si256(faults, faults);
  }
};

#endif

template <typename Blocks>
inline size_t firstOf(uint64_t bits) {
  return static_cast<size_t>(std::countr_zero(bits)) / Blocks::kBitsPerByte;
}

// The bits of the bytes before the k-th (k < Blocks::kBlock).
template <typename Blocks>
inline uint64_t before(size_t k) {
  return (uint64_t{1} << (k * Blocks::kBitsPerByte)) - 1;
}

// Where runs are copied: nowhere, to another buffer, or within their own.
enum class copying { none, elsewhere, inPlace };

// The bytes of 64 that a backslash escapes, from the mask of the backslashes
// among them: the backslashes at an even distance from the first of their
// row escape the byte after them. `carry` says whether the first of the 64 is
// escaped by the last backslash before them, and is set for the next 64.
// Without a branch: a row of backslashes that begins at an even place is
// found by adding its first bit, which runs along the row and clears it.
inline uint64_t escapedBy(uint64_t backslashes, uint64_t& carry) {
  constexpr uint64_t kEven = 0x5555555555555555;
  uint64_t firsts = backslashes & ~(backslashes << 1);
  // A row that the carry's backslash begins counts as begun at an odd place.
  uint64_t evenFirsts = firsts & kEven & ~carry;
  uint64_t evenRows = ((backslashes + evenFirsts) ^ backslashes) & backslashes;
  uint64_t escapedInRows = (evenRows & ~kEven) | (backslashes & ~evenRows & kEven);
  uint64_t escaping = backslashes & ~escapedInRows;
  uint64_t escaped = escaping << 1 | carry;
  carry = escaping >> 63;
  return escaped;
}

// Reads a text in place, where it has shrunk by kSpanShrink or more, a span
// at a time. Each span is checked for well-formed UTF-8 as a whole before any
// byte of it is copied, so that its characters are then copied as ASCII is;
// its stops are told from its masks, the bytes that a backslash escapes not
// among them (escapedBy); and the run before each stop is copied kSpan bytes
// at a time. Neither a character nor a block without a stop, the common cases
// in text, costs a branch of its own. takeStop must take a backslash with the
// byte that it escapes where that is ASCII, nothing past those that ends a
// run, and write no more than it takes (JSON's escapes do so). True where a
// run ends at a byte that takeStop does not take; false, with p at the first
// byte still to read, at a span that is not well-formed or where the text
// comes too near `last` for whole spans.
template <typename Blocks, typename TakeStop>
inline bool movePast(char*& o, const char*& p, const char* last, TakeStop takeStop) {
  // The check of a span looks back at the three bytes before it, which for
  // the first must begin no character that goes on past them.
  for (size_t back = 1; back <= 3; ++back)
    if (static_cast<unsigned char>(p[-static_cast<ptrdiff_t>(back)]) >= 0xC0) return false;
  uint64_t carry = 0;
  for (const char* base = p; last - base >= static_cast<ptrdiff_t>(2 * kSpan); base += kSpan) {
    if (Blocks::spanFaults(base)) return false;
    uint64_t backslashes = Blocks::backslashes(base);
    uint64_t stops = (backslashes | Blocks::endings(base)) & ~escapedBy(backslashes, carry);
    while (stops) {
      const char* stop = base + std::countr_zero(stops);
      stops &= stops - 1;
      if (stop < p) continue;  // only where takeStop breaks the rule above
      size_t n = static_cast<size_t>(stop - p);
      size_t i = 0;
      do {
        for (size_t k = 0; k < kSpan; k += Blocks::kBlock) Blocks::copy(o + i + k, p + i + k);
      } while ((i += kSpan) < n);
      o += n;
      p = stop;
      if (!takeStop(o, p)) return true;
    }
  }
  return false;
}

// Moves `p` past the plain runs that start there, before `last`, copying
// them to `o` and moving `o` past the copy unless `C` is none. Where a run
// ends, before `last`, takeStop(o, p) may take the byte at p: it then moves p
// past what it took and o past what it wrote, and returns true, and the scan
// goes on.
template <typename Blocks, direction D, copying C, typename TakeStop>
inline void run(char*& o, const char*& p, const char* last, TakeStop takeStop) {
  constexpr bool kMove = C != copying::none;
  while (true) {
    if constexpr (D == direction::reading && C == copying::inPlace && checksSpans<Blocks>) {
      if (static_cast<size_t>(p - o) >= kSpanShrink && movePast<Blocks>(o, p, last, takeStop)) return;
    }
    if constexpr (requires { Blocks::kBlock; }) {
      constexpr size_t kBlock = Blocks::kBlock;
      // A block that lies whole before `last`.
      if (static_cast<size_t>(last - p) >= kBlock) {
        uint64_t look = Blocks::attention(p);
        if (!look) {
          if (kMove) {
            Blocks::copy(o, p);
            o += kBlock;
          }
          p += kBlock;
          continue;
        }
        // Each character before the byte that ends the run is checked where
        // it lies; the last may reach into the next block, which then starts
        // after it.
        size_t k = firstOf<Blocks>(look);
        while (static_cast<unsigned char>(p[k]) >= 0x80) {
          size_t len = characterLength<D>(p + k, static_cast<size_t>(last - p) - k);
          if (!len) break;
          k += len;
          if (k >= kBlock) break;
          look &= ~before<Blocks>(k);
          if (!look) {
            k = kBlock;
            break;
          }
          k = firstOf<Blocks>(look);
        }
        if (k > kBlock) {
          if (kMove) {
            Blocks::copyWithTail(o, p, k);
            o += k;
          }
          p += k;
          continue;
        }
        if (kMove) {
          // A whole block can always be stored: in place it ends before the
          // bytes still to be read. The block that ends the run can be stored
          // whole only where its bytes past the run land before the unread
          // bytes: in place, when the text has shrunk by a block or more.
          if (C == copying::elsewhere || k == kBlock ||
              static_cast<size_t>(p - o) >= kBlock)
            Blocks::copy(o, p);
          else
            copyFirst<kBlock>(o, p, k);
          o += k;
        }
        p += k;
        if (k == kBlock || takeStop(o, p)) continue;
        return;
      }
    }
    size_t k = scalarRun<D>(p, static_cast<size_t>(last - p));
    if (kMove) {
      // Shorter than a block, when there are blocks: copied without a call,
      // which would take the registers of the scan.
      if constexpr (requires { Blocks::kBlock; })
        copyFirst<Blocks::kBlock>(o, p, k);
      else
        std::memmove(o, p, k);
      o += k;
    }
    p += k;
    if (p == last || !takeStop(o, p)) return;
  }
}

}  // namespace plain_detail

template <direction D, typename Blocks = plain_detail::native>
inline void skipPlain(const char*& p, const char* last) {
  char* unused = nullptr;
  plain_detail::run<Blocks, D, plain_detail::copying::none>(unused, p, last, [](char*&, const char*&) { return false; });
}

template <direction D, typename Blocks = plain_detail::native, typename TakeStop>
inline void copyPlain(char*& o, const char*& p, const char* last, TakeStop takeStop) {
  plain_detail::run<Blocks, D, plain_detail::copying::elsewhere>(o, p, last, takeStop);
}

template <direction D, typename Blocks = plain_detail::native, typename TakeStop>
inline void movePlain(char*& o, const char*& p, const char* last, TakeStop takeStop) {
  plain_detail::run<Blocks, D, plain_detail::copying::inPlace>(o, p, last, takeStop);
}

#if defined(__x86_64__)
// Whether the processor has AVX2 and the system saves its registers; asked of
// the processor once. (cpuid itself, as __builtin_cpu_supports needs a
// run-time library that not every toolchain links.)
inline bool hasAvx2() {
  static const bool has = [] {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;  // the SSE and AVX register state
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
  }();
  return has;
}
#endif

// The scan that the frame decoder and the JSON writer use: the one that the
// build pins with ZORVANE_SIMD, or else AVX2 where the processor has it and
// native otherwise. A build pinned to avx2 runs only where AVX2 is.
inline blockScan chosenScan() {
#if defined(ZORVANE_SIMD_AVX2)
  return blockScan::avx2;
#else
#if defined(__x86_64__) && !defined(ZORVANE_SIMD_SSE2) && !defined(ZORVANE_SIMD_SCALAR)
  if (hasAvx2()) return blockScan::avx2;
#endif
  return plain_detail::native::kScan;
#endif
}

}  // namespace zorvane
