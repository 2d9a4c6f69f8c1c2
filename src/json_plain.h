// Finding the bytes that a JSON string holds as they are, many at a time:
// the relay's output and input pass through here, mostly as runs of such
// bytes between a line feed, a tab, a quote or an escape sequence.
//
// The words of this unit:
// - a plain run: bytes that need no attention (plain ASCII and well-formed
//   characters), up to a stop;
// - a stop: a byte that ends a run (a quotation mark, a backslash, a control
//   byte, an ill-formed byte, and when writing U+2028 and U+2029); the
//   caller's takeStop(o, p) may take it (an escape) and let the scan go on;
// - a block: 32 bytes, or one vector where that is wider (AVX-512's 64), the
//   step of `skip` and `copy`, whose runs are checked character by character
//   where a character lies;
// - a span: 64 bytes, the step of `move`, which reads a text in place: each
//   span is checked for well-formed UTF-8 as a whole, its stops come as a
//   mask, and the run before each stop is copied down over the bytes that
//   escapes freed;
// - a kernel: the scan of one instruction set (json_plain_kernel.h written
//   once over that set's vector type `vec`: simd-avx512.h, simd-avx2.h,
//   simd-ssse3.h, simd-neon.h), or the byte-by-byte scan (`plain_scalar`),
//   the twin that the tests hold the others to;
// - escapedBy: the mask of the bytes of a span that a backslash escapes,
//   which also moves its carry on to the next span.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "error.h"
#include "utf8.h"

#if defined(__x86_64__)
#include <immintrin.h>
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

namespace plain_detail {
// A block: 32 bytes, or one vector of a kernel whose vectors are wider.
constexpr size_t kBlock = 32;
constexpr size_t blockFor(size_t vectorSize) { return vectorSize > kBlock ? vectorSize : kBlock; }
// The widest vector of any kernel (AVX-512's).
constexpr size_t kWidestVector = 64;
constexpr size_t kSpan = 64;
}  // namespace plain_detail

// The most bytes that `copy` stores past a run's copy: a block of the kernel
// with the widest vectors.
constexpr size_t kPlainSlack = plain_detail::blockFor(plain_detail::kWidestVector);

// The kernels, as ZORVANE_SCAN chooses one at run time.
enum class blockScan { scalar, ssse3, neon, avx2, avx512 };

constexpr const char* nameOf(blockScan s) {
  switch (s) {
    case blockScan::scalar: return "scalar";
    case blockScan::ssse3: return "ssse3";
    case blockScan::neon: return "neon";
    case blockScan::avx2: return "avx2";
    case blockScan::avx512: return "avx512";
  }
  return "";
}

// json_plain.cc: the kernel in use.
// The kernels that this processor runs, the scalar one first.
std::vector<blockScan> processorScans();
// The kernel that the frame decoder and the JSON writer use: the one that
// ZORVANE_SCAN chose, else the best that the processor runs.
blockScan chosenScan();
// Makes the kernel named `name` (ZORVANE_SCAN's value: avx512, avx2, ssse3,
// neon or scalar) the one in use; nothing for "". Fails, changing nothing, for
// another name or a kernel that this processor does not run. Called once at
// start-up, before any thread reads the kernel.
error chooseScan(std::string_view name);
// Makes `s`, which this processor runs, the kernel in use (for tests).
void useScan(blockScan s);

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

// The plain run at the start of the n bytes at p, byte by byte.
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

// The first k bytes at p copied to o (k < the block kBlockSize), forwards in
// pieces of fixed sizes, each loaded before it is stored, so that o may lie
// before p in the same buffer; and without a call, which would take the
// registers of a scan.
template <size_t kBlockSize>
inline void copyShort(char* o, const char* p, size_t k) {
  auto piece = [&](auto size) {
    if (k & size) {
      std::memmove(o, p, size);
      o += size;
      p += size;
    }
  };
  static_assert(kBlockSize == 32 || kBlockSize == 64);
  if constexpr (kBlockSize == 64) piece(std::integral_constant<size_t, 32>{});
  piece(std::integral_constant<size_t, 16>{});
  piece(std::integral_constant<size_t, 8>{});
  piece(std::integral_constant<size_t, 4>{});
  piece(std::integral_constant<size_t, 2>{});
  piece(std::integral_constant<size_t, 1>{});
}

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

// What each pair of a byte and the one before it may be, as bits of faults
// that the earlier byte's high and low nibble and the later byte's high
// nibble must all show for the pair to be ill-formed (Keiser and Lemire's
// three table lookups). The bit of two continuation bytes in a row (0x80) is
// undone where the third or fourth byte of a character is due.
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

}  // namespace plain_detail

// The byte-by-byte kernel: where there is no vector unit, and the twin that
// the tests hold the others to. Its functions are those of every kernel
// (json_plain_kernel.h says what each does).
namespace plain_scalar {
struct kernel {
  static constexpr blockScan kScan = blockScan::scalar;
  template <direction D, bool kCopy, typename TakeStop>
  static void run(char*& o, const char*& p, const char* last, TakeStop takeStop) {
    while (true) {
      size_t k = plain_detail::scalarRun<D>(p, static_cast<size_t>(last - p));
      if (kCopy) {
        std::memmove(o, p, k);
        o += k;
      }
      p += k;
      if (p == last || !takeStop(o, p)) return;
    }
  }
  template <direction D>
  static void skip(const char*& p, const char* last) {
    char* unused = nullptr;
    run<D, false>(unused, p, last, [](char*&, const char*&) { return false; });
  }
  template <direction D, typename TakeStop>
  static void copy(char*& o, const char*& p, const char* last, TakeStop takeStop) {
    run<D, true>(o, p, last, takeStop);
  }
  template <typename TakeStop>
  static void move(char*& o, const char*& p, const char* last, TakeStop takeStop) {
    run<direction::reading, true>(o, p, last, takeStop);
  }
};
}  // namespace plain_scalar

// The vector kernels. Each is json_plain_kernel.h over one vector type, in a
// namespace of its own, compiled for its instruction set whatever the build's
// target (x86-64's AVX-512, AVX2 and SSSE3 are asked of the processor before
// use).
#if defined(__clang__)
#define ZORVANE_TARGET(isa) _Pragma(isa)
#define ZORVANE_AVX512 \
  "clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2\"))), apply_to = function)"
#define ZORVANE_AVX2 "clang attribute push(__attribute__((target(\"avx2,bmi,bmi2\"))), apply_to = function)"
#define ZORVANE_SSSE3 "clang attribute push(__attribute__((target(\"ssse3\"))), apply_to = function)"
#define ZORVANE_END_TARGET _Pragma("clang attribute pop")
#else
#define ZORVANE_TARGET(isa) _Pragma("GCC push_options") _Pragma(isa)
#define ZORVANE_AVX512 "GCC target(\"avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2\")"
#define ZORVANE_AVX2 "GCC target(\"avx2,bmi,bmi2\")"
#define ZORVANE_SSSE3 "GCC target(\"ssse3\")"
#define ZORVANE_END_TARGET _Pragma("GCC pop_options")
#endif

#if defined(__x86_64__)
ZORVANE_TARGET(ZORVANE_AVX512)
namespace plain_avx512 {
#include "simd-avx512.h"
#include "json_plain_kernel.h"
}  // namespace plain_avx512
ZORVANE_END_TARGET

ZORVANE_TARGET(ZORVANE_AVX2)
namespace plain_avx2 {
#include "simd-avx2.h"
#include "json_plain_kernel.h"
}  // namespace plain_avx2
ZORVANE_END_TARGET

ZORVANE_TARGET(ZORVANE_SSSE3)
namespace plain_ssse3 {
#include "simd-ssse3.h"
#include "json_plain_kernel.h"
}  // namespace plain_ssse3
ZORVANE_END_TARGET
#elif defined(__ARM_NEON)
namespace plain_neon {
#include "simd-neon.h"
#include "json_plain_kernel.h"
}  // namespace plain_neon
#endif

// Calls f(kernel{}) with the kernel of `s`, for a caller that instantiates
// its scan for each: a kernel's functions are compiled for their instruction
// set, so the call crosses into them once for each run that the caller
// meets, and they inline what they are given.
template <typename F>
inline decltype(auto) withScan(blockScan s, F f) {
  switch (s) {
#if defined(__x86_64__)
    case blockScan::avx512: return f(plain_avx512::kernel{});
    case blockScan::avx2: return f(plain_avx2::kernel{});
    case blockScan::ssse3: return f(plain_ssse3::kernel{});
#elif defined(__ARM_NEON)
    case blockScan::neon: return f(plain_neon::kernel{});
#endif
    default: return f(plain_scalar::kernel{});
  }
}

}  // namespace zorvane
