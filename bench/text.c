/*
 * Generates reproducible benchmark text and escapes it for JSON frames. makeText derives its bytes
 * from the kind, seed and size alone; fake_app depends on this when it compares the input it
 * receives with text that another run of it printed. For the kinds other than ASCII, one generator
 * state passes through every helper, so adding or reordering a draw changes all the text after it.
 */
#include "text.h"

#include <string.h>

static uint64_t next(uint64_t* state) {
  /* xorshift64* */
  uint64_t x = *state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  *state = x;
  return x * 0x2545F4914F6CDD1DULL;
}

/* Uses the upper 31 bits of the draw; n must not be zero. */
static size_t below(uint64_t* state, size_t n) { return (size_t)(next(state) >> 33) % n; }

int textKindNamed(const char* name) {
  if (strcmp(name, "ascii") == 0) return kAsciiText;
  if (strcmp(name, "real") == 0) return kRealText;
  if (strcmp(name, "invalid") == 0) return kInvalidText;
  return -1;
}

static const char kLetters[] = "etaoinshrdlcumwfgypbvkjxqzETAOINSHRDLCUMWFGYPBVKJXQZ0123456789";
static const char* const kTwoByte[] = {"\xC3\xA9", "\xC3\xBC", "\xC3\xB1", "\xC3\x9F", "\xC3\xB6", "\xC2\xB0", "\xD0\x96", "\xCE\xBB"};
static const char* const kThreeByte[] = {"\xE6\x97\xA5", "\xE6\x9C\xAC", "\xE2\x82\xAC", "\xE2\x9C\x93", "\xE2\x94\x80", "\xED\x95\x9C"};
static const char* const kFourByte[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x9A\x80", "\xF0\x9F\x91\x8D", "\xF0\x9D\x94\xB8"};
static const char* const kColours[] = {"\x1B[0m", "\x1B[31m", "\x1B[1;32m", "\x1B[33m", "\x1B[1;34m", "\x1B[2m"};
static const char kBadBytes[] = "\x80\xBF\xC0\xC1\xF5\xFF\xC3\xE2";

#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* One character or sequence of a line, in at most `room` bytes. */
static size_t piece(uint64_t* state, char* out, size_t room) {
  /* One draw out of 10000 picks the class: below 50 a tab (0.5%), 150 to 249 a two-byte character
     (1%), from 330 on a letter, digit or space. */
  size_t r = below(state, 10000);
  const char* s = NULL;
  if (r < 50) s = "\t";
  else if (r < 100) s = "\"";
  else if (r < 150) s = "\\";
  else if (r < 250) s = kTwoByte[below(state, COUNT(kTwoByte))];
  else if (r < 280) s = kThreeByte[below(state, COUNT(kThreeByte))];
  else if (r < 300) s = kFourByte[below(state, COUNT(kFourByte))];
  else if (r < 302) s = "\xE2\x80\xA8";
  else if (r < 330) s = kColours[below(state, COUNT(kColours))];
  /* A sequence that does not fit gives way to a single byte, so none is cut at a line's end. That
     byte is written unconditionally, so room must be at least 1. */
  if (s && strlen(s) <= room) {
    memcpy(out, s, strlen(s));
    return strlen(s);
  }
  out[0] = r % 6 == 0 ? ' ' : kLetters[below(state, sizeof kLetters - 1)];
  return 1;
}

void makeText(enum textKind kind, uint64_t seed, char* buf, size_t n) {
  /* The added 1 turns seed 0 into state 1; from state 0, next would return nothing but zeros. */
  uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  if (kind == kAsciiText) {
    static const char kWords[] = "The quick brown fox jumps over the lazy dog, 0123456789 times! ";
    for (size_t i = 0; i < n; ++i) buf[i] = kWords[(i + seed) % (sizeof kWords - 1)];
    return;
  }
  size_t i = 0;
  while (i < n) {
    /* A line takes 20 to 120 bytes, line feed included. The last is cut to what remains: 5 bytes
       left give 4 of text and the line feed. */
    size_t line = 20 + below(&state, 101);
    if (line > n - i) line = n - i;
    size_t end = i + line - 1;
    while (i < end) i += piece(&state, buf + i, end - i);
    buf[i++] = '\n';
  }
  /* Overwrites single bytes of the finished text, so its size stays n: the first at offset 0 to
     199, each later one 1 to 399 bytes further on. Line feeds can be hit too. */
  if (kind == kInvalidText)
    for (size_t k = below(&state, 200); k < n; k += 1 + below(&state, 399)) buf[k] = kBadBytes[below(&state, sizeof kBadBytes - 1)];
}

size_t escapeJSON(char* out, const char* text, size_t n) {
  static const char hex[] = "0123456789abcdef";
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = (unsigned char)text[i];
    if (c == '"' || c == '\\') {
      out[o++] = '\\';
      out[o++] = (char)c;
    } else if (c < 0x20) {
      const char* named = c == '\n' ? "n" : c == '\t' ? "t" : c == '\r' ? "r" : c == '\b' ? "b" : c == '\f' ? "f" : NULL;
      out[o++] = '\\';
      if (named) {
        out[o++] = named[0];
      } else {
        memcpy(out + o, "u00", 3);
        out[o + 3] = hex[c >> 4];
        out[o + 4] = hex[c & 0xF];
        o += 5;
      }
    } else if (c == 0xE2 && i + 2 < n && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      /* Three bytes become six; the loop's own increment accounts for the first of the three. A
         sequence cut short by the end of the text is copied unchanged. */
      memcpy(out + o, text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
      o += 6;
      i += 2;
    } else {
      out[o++] = (char)c;
    }
  }
  return o;
}
