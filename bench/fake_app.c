/* The benchmarks' own application: as fast as an application can be, so that
 * what is measured is the client. It publishes endpoint.json and state.json in
 * DATADIR/cli, serves one connection at a time, and answers by the first
 * word of the request:
 *   trivial                  exit 0 at once
 *   out KIND COUNT SIZE      COUNT "out" frames of SIZE bytes of text of KIND
 *                            (see text.h), written as a JSON writer writes
 *                            them; exit 0
 *   stdin KIND BYTES         asks for standard input and exits 0 when the
 *                            decoded text of the "in" frames is exactly the
 *                            BYTES bytes of KIND that `fake_app text KIND
 *                            BYTES` prints, else 1
 * `fake_app text KIND BYTES` prints that text instead of serving. */
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "text.h"

static void die(const char* what) {
  perror(what);
  exit(1);
}

static int writeAll(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    p += w;
    n -= (size_t)w;
  }
  return 0;
}

static void writeFile(const char* path, const char* text) {
  FILE* f = fopen(path, "w");
  if (!f || fputs(text, f) < 0 || fclose(f) != 0) die(path);
}

/* Lines from the connection, gathered whole in a buffer that grows. */
struct lines {
  int fd;
  char* buf;
  size_t cap, start, end;
};

static char* nextLine(struct lines* l, size_t* len) {
  for (;;) {
    char* nl = memchr(l->buf + l->start, '\n', l->end - l->start);
    if (nl) {
      char* line = l->buf + l->start;
      *len = (size_t)(nl - line);
      l->start += *len + 1;
      return line;
    }
    if (l->start) {
      memmove(l->buf, l->buf + l->start, l->end - l->start);
      l->end -= l->start;
      l->start = 0;
    }
    if (l->end == l->cap) {
      l->cap *= 2;
      if (!(l->buf = realloc(l->buf, l->cap))) die("realloc");
    }
    ssize_t n = read(l->fd, l->buf + l->end, l->cap - l->end);
    if (n <= 0) return NULL;
    l->end += (size_t)n;
  }
}

/* The first words of the hello frame's "argv" (plain words only). */
static int requestWords(const char* hello, size_t len, char words[][64], int max) {
  const char* p = memmem(hello, len, "\"argv\":[", 8);
  if (!p) return 0;
  p += 8;
  int count = 0;
  while (count < max && *p == '"') {
    const char* q = strchr(p + 1, '"');
    size_t n = (size_t)(q - p - 1) < 63 ? (size_t)(q - p - 1) : 63;
    memcpy(words[count], p + 1, n);
    words[count++][n] = 0;
    p = q + 1;
    if (*p == ',') ++p;
  }
  return count;
}

static unsigned hex4(const char* p) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) v = v * 16 + (unsigned)(p[i] <= '9' ? p[i] - '0' : (p[i] | 0x20) - 'a' + 10);
  return v;
}

/* Decodes the text of an "in" frame's "d" into `out` (room for the line's
 * length); returns its length. */
static size_t inText(const char* line, size_t len, char* out) {
  const char* p = memmem(line, len, "\"d\":\"", 5);
  if (!p) return 0;
  char* o = out;
  for (p += 5; *p != '"'; ++p) {
    if (*p != '\\') {
      *o++ = *p;
      continue;
    }
    switch (*++p) {
      case 'b': *o++ = '\b'; break;
      case 'f': *o++ = '\f'; break;
      case 'n': *o++ = '\n'; break;
      case 'r': *o++ = '\r'; break;
      case 't': *o++ = '\t'; break;
      case 'u': {
        unsigned cp = hex4(p + 1);
        p += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && p[1] == '\\' && p[2] == 'u') {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 3) - 0xDC00);
          p += 6;
        }
        if (cp < 0x80) {
          *o++ = (char)cp;
        } else if (cp < 0x800) {
          *o++ = (char)(0xC0 | (cp >> 6));
          *o++ = (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          *o++ = (char)(0xE0 | (cp >> 12));
          *o++ = (char)(0x80 | ((cp >> 6) & 0x3F));
          *o++ = (char)(0x80 | (cp & 0x3F));
        } else {
          *o++ = (char)(0xF0 | (cp >> 18));
          *o++ = (char)(0x80 | ((cp >> 12) & 0x3F));
          *o++ = (char)(0x80 | ((cp >> 6) & 0x3F));
          *o++ = (char)(0x80 | (cp & 0x3F));
        }
        break;
      }
      default: *o++ = *p;
    }
  }
  return (size_t)(o - out);
}

/* `size` bytes of text of `kind`, made with seed `seed`. */
static char* newText(int kind, uint64_t seed, size_t size) {
  char* t = malloc(size ? size : 1);
  if (!t) die("malloc");
  makeText((enum textKind)kind, seed, t, size);
  return t;
}

/* Making text costs far more than moving it, so what a request needs is kept
 * for the next one with the same arguments: a run of the benchmarks repeats
 * each request, and its first run is not the median. */
struct made {
  int kind;
  size_t size;
  long count;
};

static int sameRequest(struct made* last, int kind, size_t size, long count) {
  int same = last->kind == kind && last->size == size && last->count == count;
  *last = (struct made){kind, size, count};
  return same;
}

/* The "out" frames of `count` texts of `size` bytes; frame i is the line at
 * lines[i % kDistinct] of lens[i % kDistinct] bytes: at most kDistinct differ. */
enum { kDistinct = 16 };
static char* lines[kDistinct];
static size_t lens[kDistinct];
static void outFrames(int kind, size_t size, long count) {
  static struct made last = {-1, 0, 0};
  if (sameRequest(&last, kind, size, count < kDistinct ? count : kDistinct)) return;
  for (long i = 0; i < count && i < kDistinct; ++i) {
    char* t = newText(kind, (uint64_t)i + 1, size);
    free(lines[i]);
    if (!(lines[i] = malloc(size * 6 + 32))) die("malloc");
    size_t n = (size_t)sprintf(lines[i], "{\"t\":\"out\",\"d\":\"");
    n += escapeJSON(lines[i] + n, t, size);
    memcpy(lines[i] + n, "\"}\n", 3);
    lens[i] = n + 3;
    free(t);
  }
}

/* The text that a "stdin" request expects. */
static const char* expectedInput(int kind, size_t size) {
  static struct made last = {-1, 0, 0};
  static char* text;
  if (!sameRequest(&last, kind, size, 1)) {
    free(text);
    text = newText(kind, 1, size);
  }
  return text;
}

static void exitFrame(int fd, int code) {
  char line[64];
  int n = snprintf(line, sizeof line, "{\"t\":\"exit\",\"code\":%d}\n", code);
  writeAll(fd, line, (size_t)n);
}

static void serve(int fd) {
  struct lines l = {fd, malloc(65536), 65536, 0, 0};
  size_t len;
  char* hello = nextLine(&l, &len);
  char words[4][64] = {{0}};
  int nwords = hello ? requestWords(hello, len, words, 4) : 0;
  int kind = nwords >= 2 ? textKindNamed(words[1]) : -1;
  if (nwords >= 4 && strcmp(words[0], "out") == 0 && kind >= 0) {
    long count = atol(words[2]);
    outFrames(kind, (size_t)atol(words[3]), count);
    for (long i = 0; i < count; ++i)
      if (writeAll(fd, lines[i % kDistinct], lens[i % kDistinct])) break;
    exitFrame(fd, 0);
  } else if (nwords >= 3 && strcmp(words[0], "stdin") == 0 && kind >= 0) {
    size_t want = (size_t)atoll(words[2]), got = 0;
    const char* expected = expectedInput(kind, want);
    char* decoded = NULL;
    size_t room = 0;
    int same = 1;
    writeAll(fd, "{\"t\":\"stdin\"}\n", 14);
    char* line;
    while ((line = nextLine(&l, &len)) && !memmem(line, len, "\"in-end\"", 8)) {
      if (len > room && !(decoded = realloc(decoded, room = len))) die("realloc");
      size_t n = inText(line, len, decoded);
      same = same && got + n <= want && memcmp(decoded, expected + got, n) == 0;
      got += n;
    }
    int ok = same && got == want;
    if (!ok) {
      char msg[128];
      int m = snprintf(msg, sizeof msg, "{\"t\":\"err\",\"d\":\"received %zu bytes, not the %zu expected\\n\"}\n", got, want);
      writeAll(fd, msg, (size_t)m);
    }
    exitFrame(fd, ok ? 0 : 1);
    free(decoded);
  } else {
    exitFrame(fd, 0);
  }
  free(l.buf);
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "text") == 0 && textKindNamed(argv[2]) >= 0) {
    size_t n = (size_t)atoll(argv[3]);
    char* t = newText(textKindNamed(argv[2]), 1, n);
    return writeAll(1, t, n) ? 1 : 0;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: fake_app DATADIR | fake_app text KIND BYTES\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  char cli[2048], sock[4096], path[4096], text[8192];
  snprintf(cli, sizeof cli, "%s/cli", argv[1]);
  mkdir(argv[1], 0700);
  mkdir(cli, 0700);
  snprintf(sock, sizeof sock, "%s/app.sock", cli);
  unlink(sock);
  struct sockaddr_un sa = {.sun_family = AF_UNIX};
  if (strlen(sock) >= sizeof sa.sun_path) die("socket path too long");
  strcpy(sa.sun_path, sock);
  int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (lfd < 0 || bind(lfd, (struct sockaddr*)&sa, sizeof sa) || listen(lfd, 64)) die("listen");
  snprintf(path, sizeof path, "%s/state.json", cli);
  writeFile(path, "{\"enabled\":true,\"version\":\"9.9.9\"}\n");
  snprintf(path, sizeof path, "%s/endpoint.json", cli);
  snprintf(text, sizeof text, "{\"pipe\":\"%s\",\"token\":\"%064d\"}\n", sock, 7);
  writeFile(path, text);
  for (;;) {
    int fd = accept(lfd, NULL, NULL);
    if (fd < 0) {
      if (errno == EINTR) continue;
      die("accept");
    }
    serve(fd);
    close(fd);
  }
}
