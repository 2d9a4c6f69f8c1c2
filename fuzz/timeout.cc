// The timeout setting: any text gives a duration that is never negative,
// and a positive duration written out in the setting's units reads back as
// exactly itself.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"
#include "timeout.h"

namespace zorvane {
namespace {

// `ns` as a count of nanoseconds, and as hours, minutes and seconds with
// nine decimals.
void checkWrittenBack(int64_t ns) {
  FUZZ_CHECK(parseTimeout(std::to_string(ns) + "ns").count() == ns);
  char text[64];
  int64_t s = ns / 1000000000;
  std::snprintf(text, sizeof text, "+%" PRId64 "h%" PRId64 "m%" PRId64 ".%09" PRId64 "s", s / 3600, s / 60 % 60,
                s % 60, ns % 1000000000);
  FUZZ_CHECK(parseTimeout(text).count() == ns);
}

}  // namespace
}  // namespace zorvane

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zorvane;
  duration d = parseTimeout(std::string_view(reinterpret_cast<const char*>(data), size));
  // Zero only from a number of seconds below one nanosecond, which the
  // session then reads as the default.
  FUZZ_CHECK(d >= duration::zero());
  if (d > duration::zero()) checkWrittenBack(d.count());

  int64_t ns = 0;
  if (size) std::memcpy(&ns, data, std::min(size, sizeof ns));
  if (ns > 0) checkWrittenBack(ns);
  // A whole number of seconds small enough that its nanoseconds are exact
  // in a double.
  int64_t seconds = ns > 0 ? ns % 9000000 + 1 : 1;
  FUZZ_CHECK(parseTimeout(std::to_string(seconds)) == std::chrono::seconds(seconds));
  FUZZ_CHECK(parseTimeout("-" + std::to_string(ns > 0 ? ns : 1) + "ns") == kDefaultTimeout);
  return 0;
}
