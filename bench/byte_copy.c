/* The physical limit: the application's frames copied as bytes, as they
 * come, from its socket to standard output (1 MiB at a time), until it
 * closes the connection; nothing decoded, nothing checked. It reaches the
 * application as the relay does, so that the two move the same frames. */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "client.h"

int main(int argc, char** argv) {
  int fd = connectAndGreet("byte_copy", argc, argv);
  enum { kBuffer = 1 << 20 };
  char* buf = malloc(kBuffer);
  if (!buf) die("out of memory");
  for (;;) {
    ssize_t n = read(fd, buf, kBuffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) return 0;
    writeAll(1, buf, (size_t)n);
  }
}
