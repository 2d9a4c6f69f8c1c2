#include "json_plain.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zorvane {

namespace {

#if defined(__x86_64__)
// The register state that the system saves (xgetbv), where it says it does
// (OSXSAVE). (cpuid itself, as __builtin_cpu_supports needs a run-time
// library that not every toolchain links.)
unsigned long long savedState() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return 0;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}

// Whether the processor has AVX-512 with the byte instructions and VBMI2,
// and BMI1 and BMI2 as every such processor does (without them the compiler
// would do the scan's arithmetic on 64-bit masks in mask registers, for
// their and-not), and the system saves the mask and 512-bit registers.
bool hasAvx512() {
  unsigned a, b, c, d;
  constexpr unsigned long long kState = 0xE6;  // SSE, AVX, opmask, the upper and the high 16 ZMM
  return (savedState() & kState) == kState && __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX512F) &&
         (b & bit_AVX512BW) && (b & bit_AVX512VL) && (c & bit_AVX512VBMI) && (c & bit_AVX512VBMI2) && (b & bit_BMI) &&
         (b & bit_BMI2);
}

// Whether the processor has AVX2, with BMI1 and BMI2 as every such processor
// does, and the system saves its registers.
bool hasAvx2() {
  unsigned a, b, c, d;
  if ((savedState() & 6) != 6 || !__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) && (b & bit_BMI) && (b & bit_BMI2);
}

bool hasSsse3() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}
#endif

// The kernels that the processor runs, asked of it once, the best last. An
// x86-64 processor without SSSE3 takes the scalar kernel: the UTF-8 check of
// spans is a table lookup, and such processors are over fifteen years old.
const std::vector<blockScan>& scans() {
  static const std::vector<blockScan> all = [] {
    std::vector<blockScan> s = {blockScan::scalar};
#if defined(__x86_64__)
    if (hasSsse3()) s.push_back(blockScan::ssse3);
    if (hasAvx2()) s.push_back(blockScan::avx2);
    if (hasAvx512()) s.push_back(blockScan::avx512);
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
