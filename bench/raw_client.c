/* The floor: the best simple client of the benchmarks' application for what
 * a run needs, so that a lead over it is real. It reads endpoint.json,
 * connects, sends the hello frame, writes the decoded text of each "out" and
 * "err" frame with one write, sends its standard input when asked, and
 * exits with the code of the "exit" frame. It reads the socket into a 1 MiB
 * buffer, finds each line with memchr and decodes a string in place 16
 * bytes at a time with SSE2: compare for the quotation mark, the backslash
 * and control bytes, copy the 16 bytes, take the escape. It checks nothing
 * it does not have to: no UTF-8 validation or repair, control bytes copied
 * as they are, no timeout, no threads; so it does strictly less than the
 * relay. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <emmintrin.h>

#include "client.h"

static unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) v = v * 16 + (unsigned)(p[i] <= '9' ? p[i] - '0' : (p[i] | 0x20) - 'a' + 10);
  return v;
}

/* The quotation marks, backslashes and control bytes of `v`, as bits. */
static unsigned stops(__m128i v) {
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), below20 = _mm_set1_epi8(0x1F);
  return (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                                  _mm_cmpeq_epi8(_mm_max_epu8(v, below20), below20)));
}

/* Writes the UTF-8 bytes of `cp` at o; returns the count. */
static size_t utf8(char* o, unsigned cp) {
  if (cp < 0x80) {
    o[0] = (char)cp;
    return 1;
  }
  if (cp < 0x800) {
    o[0] = (char)(0xC0 | (cp >> 6));
    o[1] = (char)(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    o[0] = (char)(0xE0 | (cp >> 12));
    o[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
    o[2] = (char)(0x80 | (cp & 0x3F));
    return 3;
  }
  o[0] = (char)(0xF0 | (cp >> 18));
  o[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
  o[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
  o[3] = (char)(0x80 | (cp & 0x3F));
  return 4;
}

/* Decodes a JSON string in place from `p` (just after its opening quote);
 * returns its length and leaves *end just after the closing quote. The
 * string may be read up to 15 bytes past its closing quote. */
static size_t unescape(char* p, char** end) {
  char* const start = p;
  char* o = p;
  for (;;) {
    __m128i v = _mm_loadu_si128((const __m128i*)p);
    unsigned m = stops(v);
    /* A block without a stop can always be stored: it ends before the bytes
     * still to be read. The block of a stop only once the text has shrunk
     * by 16 bytes; before that only the run before the stop moves. */
    if (!m || p - o >= 16) _mm_storeu_si128((__m128i*)o, v);
    if (!m) {
      p += 16;
      o += 16;
      continue;
    }
    size_t k = (size_t)__builtin_ctz(m);
    if (p - o < 16 && o != p) memmove(o, p, k);
    p += k;
    o += k;
    char c = *p++;
    if (c == '"') break;
    if (c != '\\') {
      *o++ = c;
      continue;
    }
    c = *p++;
    switch (c) {
      case 'n': *o++ = '\n'; break;
      case 't': *o++ = '\t'; break;
      case 'r': *o++ = '\r'; break;
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'u': {
        unsigned cp = hex4(p);
        p += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
          p += 6;
        }
        o += utf8(o, cp);
        break;
      }
      default: *o++ = c;
    }
  }
  *end = p;
  return (size_t)(o - start);
}

static void pumpStdin(int fd) {
  enum { kRead = 49152 };
  static char in[kRead], frame[kRead * 6 + 48];
  for (;;) {
    ssize_t n = read(0, in, kRead);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("read stdin");
    }
    if (n == 0) break;
    size_t o = (size_t)sprintf(frame, "{\"d\":");
    o += appendString(frame + o, in, (size_t)n);
    memcpy(frame + o, ",\"t\":\"in\"}\n", 11);
    writeAll(fd, frame, o + 11);
  }
  writeAll(fd, "{\"t\":\"in-end\"}\n", 15);
}

/* Acts on one frame, the line at `p` without its line feed (a NUL in its
 * place), a flat object whose members are strings or integers; returns 1
 * after the "exit" frame, with its code in *code. */
static int frame(int fd, char* p, int* code) {
  char kind[16] = "";
  char* text = NULL;
  size_t textLen = 0;
  int hasCode = 0;
  while ((p = strchr(p, '"'))) {
    char* key = p + 1;
    char* colon = strchr(key, '"');
    *colon = 0;
    p = colon + 2;
    if (*p == '"') {
      char* value = p + 1;
      size_t len = unescape(value, &p);
      if (strcmp(key, "t") == 0) {
        snprintf(kind, sizeof kind, "%.*s", (int)len, value);
      } else if (strcmp(key, "d") == 0) {
        text = value;
        textLen = len;
      }
    } else if (strcmp(key, "code") == 0) {
      *code = (int)strtol(p, &p, 10);
      hasCode = 1;
    }
  }
  if (strcmp(kind, "out") == 0 && text) {
    writeAll(1, text, textLen);
  } else if (strcmp(kind, "err") == 0 && text) {
    writeAll(2, text, textLen);
  } else if (strcmp(kind, "stdin") == 0) {
    pumpStdin(fd);
  } else if (strcmp(kind, "exit") == 0 && hasCode) {
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  int fd = connectAndGreet("raw_client", argc, argv);
  /* [start, end) is unread, with no line feed in [start, scanned); 16 bytes
   * of room past `cap` for what a string's decoding reads past a line. */
  size_t cap = 1 << 20, start = 0, scanned = 0, end = 0;
  char* buf = malloc(cap + 16);
  if (!buf) die("out of memory");
  for (;;) {
    char* nl = memchr(buf + scanned, '\n', end - scanned);
    if (nl) {
      *nl = 0;
      int code = 0;
      if (frame(fd, buf + start, &code)) return code;
      start = scanned = (size_t)(nl - buf) + 1;
      continue;
    }
    scanned = end;
    /* Room at the end: the partial line moves to the front when less than
     * a quarter of the buffer is left, and the buffer doubles when the line
     * fills most of it. */
    if (cap - end < cap / 4) {
      if (start) {
        memmove(buf, buf + start, end - start);
        end -= start;
        scanned -= start;
        start = 0;
      }
      if (cap - end < cap / 4 && !(buf = realloc(buf, (cap *= 2) + 16))) die("out of memory");
    }
    ssize_t n = read(fd, buf + end, cap - end);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("connection closed before the exit frame");
    end += (size_t)n;
  }
}
