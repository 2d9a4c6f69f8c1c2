#include "token.h"

#include <sys/random.h>

#include <cerrno>

namespace zorvane::demo {

// Requests of up to 256 bytes are never cut short once the pool is ready.
error randomBytes(std::span<unsigned char, 32> out) {
  while (::getrandom(out.data(), out.size(), 0) != static_cast<ssize_t>(out.size()))
    if (errno != EINTR) return error::fromErrno(errno, "getrandom");
  return {};
}

}  // namespace zorvane::demo
