/* The floor: a minimal client of the benchmarks' application that does only
 * what a run needs. It reads endpoint.json, connects, sends the hello frame,
 * writes the unescaped text of "out" and "err" frames, sends its standard
 * input when asked, and exits with the code of the "exit" frame. It checks
 * nothing it does not have to (no UTF-8 validation or repair, no check of
 * control characters, no timeout, no threads), and it moves text 16 bytes at
 * a time with SSE2: load 16 bytes, store them, find the first byte that needs
 * attention with compares and a movemask, handle that one, go on after it. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <emmintrin.h>

static void die(const char* what) {
  fprintf(stderr, "raw_client: %s\n", what);
  exit(3);
}

static void writeAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      die("write");
    }
    p += w;
    n -= (size_t)w;
  }
}

/* The string value of `key` in a flat JSON text; NULL when missing. */
static char* stringValue(const char* json, const char* key) {
  char pattern[64];
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* p = strstr(json, pattern);
  if (!p) return NULL;
  p += strlen(pattern);
  return strndup(p, (size_t)(strchr(p, '"') - p));
}

static unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) v = v * 16 + (unsigned)(p[i] <= '9' ? p[i] - '0' : (p[i] | 0x20) - 'a' + 10);
  return v;
}

/* The bits of the bytes of `v` that are a quotation mark or a backslash. */
static unsigned quoteOrBackslash(__m128i v) {
  return (unsigned)_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
}

/* Appends `s` as a JSON string. `out` has room for six bytes per input byte
 * and 16 more. */
static size_t appendString(char* out, const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  const __m128i below20 = _mm_set1_epi8(0x1F);
  size_t o = 0, i = 0;
  out[o++] = '"';
  for (;;) {
    if (n - i >= 16) {
      __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
      _mm_storeu_si128((__m128i*)(out + o), v);
      unsigned m = quoteOrBackslash(v) | (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, below20), below20));
      size_t k = m ? (size_t)__builtin_ctz(m) : 16;
      i += k;
      o += k;
      if (!m) continue;
    } else {
      while (i < n && s[i] != '"' && s[i] != '\\' && (unsigned char)s[i] >= 0x20) out[o++] = s[i++];
      if (i == n) break;
    }
    unsigned char c = (unsigned char)s[i++];
    out[o++] = '\\';
    if (c == '"' || c == '\\') {
      out[o++] = (char)c;
    } else if (c == '\n') {
      out[o++] = 'n';
    } else if (c == '\t') {
      out[o++] = 't';
    } else {
      memcpy(out + o, "u00", 3);
      out[o + 3] = hex[c >> 4];
      out[o + 4] = hex[c & 0xF];
      o += 5;
    }
  }
  out[o++] = '"';
  return o;
}

/* Unescapes a JSON string in place from `p` (just after its opening quote);
 * returns its length and leaves *end just after the closing quote. The
 * string may be read up to 15 bytes past its closing quote. */
static size_t unescape(char* p, char** end) {
  char* const start = p;
  char* o = p;
  for (;;) {
    __m128i v = _mm_loadu_si128((const __m128i*)p);
    unsigned m = quoteOrBackslash(v);
    /* A whole block can always be stored: it ends before the bytes still to
     * be read. The block of a stop can only when the text has shrunk by 16
     * bytes or more; else its bytes after the stop would land on unread ones. */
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
    if (*p++ == '"') break;
    char c = *p++;
    switch (c) {
      case 'n': *o++ = '\n'; break;
      case 't': *o++ = '\t'; break;
      case 'r': *o++ = '\r'; break;
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'u': {
        unsigned cp = hex4(p);
        p += 4;
        if (cp < 0x80) {
          *o++ = (char)cp;
        } else if (cp < 0x800) {
          *o++ = (char)(0xC0 | (cp >> 6));
          *o++ = (char)(0x80 | (cp & 0x3F));
        } else {
          *o++ = (char)(0xE0 | (cp >> 12));
          *o++ = (char)(0x80 | ((cp >> 6) & 0x3F));
          *o++ = (char)(0x80 | (cp & 0x3F));
        }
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

int main(int argc, char** argv) {
  const char* dir = getenv("MUROX_CLI_USERDATA");
  if (!dir) die("MUROX_CLI_USERDATA is not set");
  char path[4096];
  snprintf(path, sizeof path, "%s/cli/endpoint.json", dir);
  FILE* f = fopen(path, "r");
  if (!f) die("no endpoint.json");
  char endpoint[8192];
  endpoint[fread(endpoint, 1, sizeof endpoint - 1, f)] = 0;
  fclose(f);
  char* pipePath = stringValue(endpoint, "pipe");
  char* token = stringValue(endpoint, "token");
  if (!pipePath || !token) die("bad endpoint.json");

  struct sockaddr_un sa = {.sun_family = AF_UNIX};
  strncpy(sa.sun_path, pipePath, sizeof sa.sun_path - 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr*)&sa, sizeof sa)) die("connect");

  size_t room = 256 + strlen(token) + 4096 * 6 + 16;
  for (int i = 1; i < argc; ++i) room += strlen(argv[i]) * 6 + 3;
  char* hello = malloc(room);
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  size_t o = (size_t)sprintf(hello, "{\"t\":\"hello\",\"v\":1,\"token\":\"%s\",\"argv\":[", token);
  for (int i = 1; i < argc; ++i) {
    if (i > 1) hello[o++] = ',';
    o += appendString(hello + o, argv[i], strlen(argv[i]));
  }
  o += (size_t)sprintf(hello + o, "],\"cwd\":");
  o += appendString(hello + o, cwd, strlen(cwd));
  o += (size_t)sprintf(hello + o, ",\"stdinTty\":%s,\"stdoutTty\":%s,\"stderrTty\":%s,\"noColor\":%s}\n",
                       isatty(0) ? "true" : "false", isatty(1) ? "true" : "false", isatty(2) ? "true" : "false",
                       getenv("NO_COLOR") && *getenv("NO_COLOR") ? "true" : "false");
  writeAll(fd, hello, o);

  size_t cap = 65536, start = 0, scanned = 0, end = 0;
  char* buf = malloc(cap + 16); /* unescape reads up to 15 bytes past a line */
  for (;;) {
    char* nl = memchr(buf + scanned, '\n', end - scanned);
    if (!nl) {
      scanned = end;  /* a long line is not searched again from its start */
      if (start) {
        memmove(buf, buf + start, end - start);
        end -= start;
        scanned -= start;
        start = 0;
      }
      if (end == cap && !(buf = realloc(buf, (cap *= 2) + 16))) die("out of memory");
      ssize_t n = read(fd, buf + end, cap - end);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) die("connection closed before the exit frame");
      end += (size_t)n;
      continue;
    }
    /* One frame: a flat object whose members are strings or integers. */
    *nl = 0;
    char* p = buf + start;
    start = scanned = (size_t)(nl - buf) + 1;
    char kind[16] = "";
    char* text = NULL;
    size_t textLen = 0;
    long code = -1;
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
        code = strtol(p, &p, 10);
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
      return (int)code;
    }
  }
}
