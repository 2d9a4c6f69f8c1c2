#include "json_plain.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zorvane {

namespace {

#if defined(__x86_64__)
// What the processor has, from cpuid's leaves 1 and 7, each asked once (in a
// virtual machine each question is a trip to the host), and the register
// state that the system saves (xgetbv, where OSXSAVE says it may be asked).
// (cpuid itself, as __builtin_cpu_supports needs a run-time library that not
// every toolchain links.)
struct x86Features {
  unsigned leaf1c = 0, leaf7b = 0, leaf7c = 0;
  unsigned long long saved = 0;
};

x86Features askProcessor() {
  x86Features f;
  unsigned a, b, d;
  if (!__get_cpuid(1, &a, &b, &f.leaf1c, &d)) return f;
  if (f.leaf1c & bit_OSXSAVE) {
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.saved = (static_cast<unsigned long long>(high) << 32) | low;
  }
  unsigned c7;
  if (__get_cpuid_count(7, 0, &a, &b, &c7, &d)) {
    f.leaf7b = b;
    f.leaf7c = c7;
  }
  return f;
}

// AVX2, with BMI1 and BMI2 as every such processor has them, where the
// system saves the SSE and AVX registers.
bool hasAvx2(const x86Features& f) {
  return (f.saved & 6) == 6 && (f.leaf1c & bit_AVX) && (f.leaf7b & bit_AVX2) && (f.leaf7b & bit_BMI) &&
         (f.leaf7b & bit_BMI2);
}

// AVX-512 with the byte instructions, VL, VBMI and VBMI2 (without BMI1's
// and-not the compiler would do the scan's arithmetic on 64-bit masks in
// mask registers), where the system also saves the mask and 512-bit
// registers.
bool hasAvx512(const x86Features& f) {
  constexpr unsigned long long kState = 0xE6;  // SSE, AVX, opmask, the upper and the high 16 ZMM
  constexpr unsigned kLeaf7b = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
  constexpr unsigned kLeaf7c = bit_AVX512VBMI | bit_AVX512VBMI2;
  return hasAvx2(f) && (f.saved & kState) == kState && (f.leaf7b & kLeaf7b) == kLeaf7b &&
         (f.leaf7c & kLeaf7c) == kLeaf7c;
}
#endif

// The kernels that the processor runs, asked of it once, the best last. An
// x86-64 processor without SSSE3 takes the scalar kernel: the UTF-8 check of
// spans is a table lookup, and such processors are over fifteen years old.
const std::vector<blockScan>& scans() {
  static const std::vector<blockScan> all = [] {
    std::vector<blockScan> s = {blockScan::scalar};
#if defined(__x86_64__)
    x86Features f = askProcessor();
    if (f.leaf1c & bit_SSSE3) s.push_back(blockScan::ssse3);
    if (hasAvx2(f)) s.push_back(blockScan::avx2);
    if (hasAvx512(f)) s.push_back(blockScan::avx512);
#elif defined(__ARM_NEON)
    s.push_back(blockScan::neon);
#endif
    return s;
  }();
  return all;
}

std::atomic<blockScan>& inUse() {
  static std::atomic<blockScan> scan{scans().back()};
  return scan;
}

}  // namespace

std::vector<blockScan> processorScans() { return scans(); }

blockScan chosenScan() { return inUse().load(std::memory_order_relaxed); }

void useScan(blockScan s) { inUse().store(s, std::memory_order_relaxed); }

error chooseScan(std::string_view name) {
  if (name.empty()) return {};
  for (blockScan s : {blockScan::scalar, blockScan::ssse3, blockScan::neon, blockScan::avx2, blockScan::avx512}) {
    if (name != nameOf(s)) continue;
    const std::vector<blockScan>& here = scans();
    if (std::find(here.begin(), here.end(), s) == here.end())
      return error::make("ZORVANE_SCAN=" + std::string(name) + ": this processor cannot run that scan");
    useScan(s);
    return {};
  }
  return error::make("ZORVANE_SCAN=" + std::string(name) + ": not a scan (avx512, avx2, ssse3, neon or scalar)");
}

}  // namespace zorvane
