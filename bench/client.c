/*
 * Opens the connection that both benchmark clients start from and sends the first frame on it.
 * connectAndGreet takes the socket path and the token from endpoint.json, builds one JSON line in
 * a buffer sized beforehand and sends it with writeAll; the caller then owns the descriptor. A
 * failure to read, connect or write ends the process through die, which reports the name that
 * connectAndGreet stored on entry.
 */
#define _GNU_SOURCE
#include "client.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <emmintrin.h>

static const char* program = "client";

void die(const char* what) {
  fprintf(stderr, "%s: %s\n", program, what);
  exit(3);
}

void writeAll(int fd, const char* p, size_t n) {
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
  /* The pattern includes the value's opening quote, so a space after the colon prevents a match.
     The value runs to the next quote, with escapes left undecoded, and the caller frees it. */
  snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
  const char* p = strstr(json, pattern);
  if (!p) return NULL;
  p += strlen(pattern);
  return strndup(p, (size_t)(strchr(p, '"') - p));
}

size_t appendString(char* out, const char* s, size_t n) {
  static const char hex[] = "0123456789abcdef";
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), below20 = _mm_set1_epi8(0x1F);
  size_t o = 0, i = 0;
  out[o++] = '"';
  for (;;) {
    if (n - i >= 16) {
      __m128i v = _mm_loadu_si128((const __m128i*)(s + i));
      /* Stores all 16 bytes before looking at the stops; o then advances only past the clean ones,
         and later output overwrites the rest. */
      _mm_storeu_si128((__m128i*)(out + o), v);
      /* The unsigned maximum with 0x1F equals 0x1F just for bytes up to 0x1F, so UTF-8 bytes from
         0x80 on do not count as control bytes. */
      __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                   _mm_cmpeq_epi8(_mm_max_epu8(v, below20), below20));
      unsigned m = (unsigned)_mm_movemask_epi8(stops);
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

int connectAndGreet(const char* name, int argc, char** argv) {
  program = name;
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

  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  /* The worst case, allocated once: six bytes per input byte plus 18 for each string, one more per
     argument for its comma, and 256 for the fixed text. */
  size_t room = 256 + strlen(token) + strlen(cwd) * 6 + 18;
  for (int i = 1; i < argc; ++i) room += strlen(argv[i]) * 6 + 19;
  char* hello = malloc(room);
  if (!hello) die("out of memory");
  /* The token needs no escaping here, since stringValue returned it still in its JSON form. */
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
  free(hello);
  free(pipePath);
  free(token);
  return fd;
}
