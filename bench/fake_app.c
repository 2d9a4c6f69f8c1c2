/* The benchmarks' own application: as fast as an application can be, so that
 * what is measured is the client. It publishes endpoint.json and state.json in
 * DATADIR/cli, serves one connection at a time, and answers by the first
 * word of the request:
 *   trivial             exit 0 at once
 *   out COUNT SIZE      COUNT "out" frames of SIZE bytes of ASCII text, exit 0
 *   stdin BYTES         asks for standard input, counts the bytes that arrive,
 *                       exits 0 when exactly BYTES came, else 1 */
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

/* The length in bytes of the text of an "in" frame's "d" once unescaped. */
static long long decodedLength(const char* line, size_t len) {
  const char* p = memmem(line, len, "\"d\":\"", 5);
  if (!p) return 0;
  long long n = 0;
  for (p += 5; *p != '"'; ++p, ++n) {
    if (*p != '\\') continue;
    if (*++p == 'u') {
      unsigned cp = (unsigned)strtoul((char[]){p[1], p[2], p[3], p[4], 0}, NULL, 16);
      n += cp < 0x80 ? 0 : cp < 0x800 ? 1 : 2;
      p += 4;
    }
  }
  return n;
}

/* The line of an "out" frame with `size` bytes of text, made once per size
 * so that the runs measure the client, not the making of the frame. */
static const char* outFrame(size_t size, size_t* len) {
  static char* frame;
  static size_t made = (size_t)-1, n;
  if (size != made) {
    free(frame);
    if (!(frame = malloc(size + 32))) die("malloc");
    n = (size_t)sprintf(frame, "{\"t\":\"out\",\"d\":\"");
    for (size_t i = 0; i < size; ++i) frame[n + i] = "abcdefghijklmnopqrstuvwxyz0123456789 ,.!?ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 67];
    n += size;
    memcpy(frame + n, "\"}\n", 3);
    n += 3;
    made = size;
  }
  *len = n;
  return frame;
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
  char words[3][64] = {{0}};
  int nwords = hello ? requestWords(hello, len, words, 3) : 0;
  if (nwords >= 3 && strcmp(words[0], "out") == 0) {
    long count = atol(words[1]);
    size_t size = (size_t)atol(words[2]);
    size_t n;
    const char* frame = outFrame(size, &n);
    for (long i = 0; i < count; ++i)
      if (writeAll(fd, frame, n)) break;
    exitFrame(fd, 0);
  } else if (nwords >= 2 && strcmp(words[0], "stdin") == 0) {
    long long want = atoll(words[1]), got = 0;
    writeAll(fd, "{\"t\":\"stdin\"}\n", 14);
    char* line;
    while ((line = nextLine(&l, &len)) && !memmem(line, len, "\"in-end\"", 8)) got += decodedLength(line, len);
    if (got != want) {
      char msg[128];
      int m = snprintf(msg, sizeof msg, "{\"t\":\"err\",\"d\":\"received %lld bytes, not %lld\\n\"}\n", got, want);
      writeAll(fd, msg, (size_t)m);
    }
    exitFrame(fd, got == want ? 0 : 1);
  } else {
    exitFrame(fd, 0);
  }
  free(l.buf);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fake_app DATADIR\n");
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
