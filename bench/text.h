/* The text that the benchmarks move, made the same way on every run. */
#ifndef ZORVANE_BENCH_TEXT_H
#define ZORVANE_BENCH_TEXT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum textKind {
  /* Letters, digits, spaces and a little punctuation: no line feed, nothing
   * that JSON escapes, no multi-byte character. */
  kAsciiText,
  /* What commands print: lines of 20 to 120 bytes ended by a line feed, with
   * tabs, quotation marks and backslashes (each about 0.5 %), colour escape
   * sequences, and two-, three- and four-byte characters (about 1 %, 0.3 %
   * and 0.2 % of the characters), now and then a U+2028. */
  kRealText,
  /* kRealText with about one byte in 200 turned into a byte that is not
   * part of any well-formed UTF-8 sequence. */
  kInvalidText,
};

/* The kind named "ascii", "real" or "invalid"; -1 for any other name. */
int textKindNamed(const char* name);

/* Fills `buf` with exactly `n` bytes of text of `kind`; the same seed gives
 * the same text. */
void makeText(enum textKind kind, uint64_t seed, char* buf, size_t n);

/* Writes `n` bytes of text as the body of a JSON string the way a JSON writer
 * does: quotation mark, backslash and control characters escaped, U+2028 and
 * U+2029 as \u2028 and \u2029, everything else as it is. `out` has room for
 * 6 * n bytes; returns the count written. */
size_t escapeJSON(char* out, const char* text, size_t n);

#ifdef __cplusplus
}
#endif

#endif
