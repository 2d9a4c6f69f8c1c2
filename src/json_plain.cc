#include "json_plain.h"

#include <algorithm>
#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zorvane {

namespace {

#if defined(__x86_64__)
// Whether the processor has AVX2 and the system saves its registers, and
// whether it has SSSE3. (cpuid itself, as __builtin_cpu_supports needs a
// run-time library that not every toolchain links.)
bool hasAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  if ((low & 6) != 6) return false;  // the SSE and AVX register state
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

bool hasSsse3() {
  unsigned a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3);
}
#endif

// The kernels that the processor runs, asked of it once. An x86-64
// processor without SSSE3 takes the scalar kernel: the UTF-8 check of spans
// is a table lookup, and such processors are over fifteen years old.
const std::vector<blockScan>& scans() {
  static const std::vector<blockScan> all = [] {
    std::vector<blockScan> s = {blockScan::scalar};
#if defined(__x86_64__)
    if (hasSsse3()) s.push_back(blockScan::sse);
    if (hasAvx2()) s.push_back(blockScan::avx2);
#elif defined(__ARM_NEON)
    s.push_back(blockScan::neon);
#endif
    return s;
  }();
  return all;
}

// The build's pin, or the best kernel that the processor runs.
blockScan defaultScan() {
#if defined(ZORVANE_SIMD_SCALAR)
  return blockScan::scalar;
#elif defined(ZORVANE_SIMD_SSE)
  return blockScan::sse;
#elif defined(ZORVANE_SIMD_AVX2)
  return blockScan::avx2;
#else
  return scans().back();
#endif
}

std::atomic<blockScan>& inUse() {
  static std::atomic<blockScan> scan{defaultScan()};
  return scan;
}

}  // namespace

std::vector<blockScan> processorScans() { return scans(); }

blockScan chosenScan() { return inUse().load(std::memory_order_relaxed); }

void useScan(blockScan s) { inUse().store(s, std::memory_order_relaxed); }

error chooseScan(std::string_view name) {
  if (name.empty()) return {};
  for (blockScan s : {blockScan::scalar, blockScan::sse, blockScan::neon, blockScan::avx2}) {
    if (name != nameOf(s)) continue;
    const std::vector<blockScan>& here = scans();
    if (std::find(here.begin(), here.end(), s) == here.end())
      return error::make("ZORVANE_SCAN=" + std::string(name) + ": this processor cannot run that scan");
    useScan(s);
    return {};
  }
  return error::make("ZORVANE_SCAN=" + std::string(name) + ": not a scan (avx2, sse, neon or scalar)");
}

}  // namespace zorvane
