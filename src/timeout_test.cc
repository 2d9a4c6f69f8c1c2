/*
 * Feeds one table of texts to parseTimeout and compares the result with the expected nanoseconds.
 * The rows follow the order in which the parser tries its readings: unit-bearing durations, then
 * bare seconds, then texts that fall back to kDefaultTimeout. Rows near a limit come in pairs, one
 * on each side of it.
 */
#include "timeout.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

using namespace std::chrono_literals;

TEST(TimeoutTest, Parse) {
  // Reached exactly by 9223372036854775807ns, and as a cap by larger bare numbers such as "9.3e9".
  // One nanosecond more with a unit overflows parseDuration, and parseSeconds refuses the unit, so
  // that row expects the default.
  constexpr duration kMax = duration::max();
  struct {
    const char* text;
    // Zero can be a real answer: "0.0000000001" passes the check as seconds above zero, then
    // truncates to 0ns, whereas "0.1ns" is already zero as a duration and gets the default. Near
    // the maximum doubles lie 1024 apart, hence 9223372036854774784ns.
    duration want;
  } cases[] = {
      // Durations.
      {"90s", 90s},
      {"1m30s", 90s},
      {"1.5h", 5400s},
      {"1h30m", 5400s},
      {"500ms", 500ms},
      {"+5s", 5s},
      {".5s", 500ms},
      {"5.s", 5s},
      {"1s1s", 2s},
      {"2us", 2us},
      {"1.5\xc2\xb5s", 1500ns},  // micro sign
      {"1.5\xce\xbcs", 1500ns},  // Greek mu
      {"7ns", 7ns},
      {"1.0000000001s", 1s},
      {"0.100000000000000000000h", 6min},
      {"0.3333333333333333333h", 20min},
      {"0.830103483285477580700h", 49min + 48s + 372539827ns},
      {"9223372036854775807ns", kMax},
      {"9223372036854775.807us", kMax},
      {"9223372036s854ms775us807ns", kMax},
      {"2562047h47m16.854775807s", kMax},
      {"2562047h", 2562047h},
      // Numbers of seconds.
      {"30", 30s},
      {"0.5", 500ms},
      {"1e3", 1000s},
      {"5.", 5s},
      {"+.25", 250ms},
      {"2E+1", 20s},
      {"0.0000000001", 0ns},
      {"1e-310", 0ns},
      {"9223372036.854775", 9223372036854774784ns},
      {"9223372036.854775807", kMax},
      {"9.3e9", kMax},
      {"inf", kMax},
      {"+Infinity", kMax},
      {"INF", kMax},
      // Neither, or not greater than zero.
      {"", kDefaultTimeout},
      {"0", kDefaultTimeout},
      {"-0", kDefaultTimeout},
      {"0s", kDefaultTimeout},
      {"0.1ns", kDefaultTimeout},
      {"-5s", kDefaultTimeout},
      {"-3", kDefaultTimeout},
      {"-inf", kDefaultTimeout},
      {"nan", kDefaultTimeout},
      {"NaN", kDefaultTimeout},
      {"1e400", kDefaultTimeout},
      {"1e-400", kDefaultTimeout},
      {"9223372036854775808ns", kDefaultTimeout},
      {"9223372036854775.808us", kDefaultTimeout},
      {"9223372036854775808ns9223372036854775808ns", kDefaultTimeout},
      {"2562048h", kDefaultTimeout},
      {"99999999999999999999s", kDefaultTimeout},
      {"0x10", kDefaultTimeout},
      {"0x1p4", kDefaultTimeout},
      {"nan(1)", kDefaultTimeout},
      {" 5", kDefaultTimeout},
      {"5 ", kDefaultTimeout},
      {" 5s", kDefaultTimeout},
      {"5s ", kDefaultTimeout},
      {"5S", kDefaultTimeout},
      {"5sec", kDefaultTimeout},
      {"1h 30m", kDefaultTimeout},
      {"s", kDefaultTimeout},
      {".s", kDefaultTimeout},
      {".", kDefaultTimeout},
      {"+", kDefaultTimeout},
      {"-", kDefaultTimeout},
      {"1.2.3s", kDefaultTimeout},
      {"1e", kDefaultTimeout},
      {"e3", kDefaultTimeout},
      {"1_000", kDefaultTimeout},
      {"infinit", kDefaultTimeout},
      {"abc", kDefaultTimeout},
  };
  // EXPECT lets the remaining rows run after a mismatch; the quotes make blanks in a text visible.
  for (const auto& c : cases) EXPECT_EQ(parseTimeout(c.text).count(), c.want.count()) << '"' << c.text << '"';
}

}  // namespace
}  // namespace zorvane
