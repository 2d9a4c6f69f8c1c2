// What the fuzz targets share: a check that stops the run with a message,
// which libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "utf8.h"

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace zorvane {

// Every byte of `s` belongs to a well-formed UTF-8 sequence.
inline bool isValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t len = decodeRune(s, i, cp);
    if (!len) return false;
    i += len;
  }
  return true;
}

// `s` with every byte of an ill-formed sequence replaced by U+FFFD.
inline std::string repaired(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t len = decodeRune(s, i, cp);
    out += len ? s.substr(i, len) : kReplacement;
    i += len ? len : 1;
  }
  return out;
}

}  // namespace zorvane
