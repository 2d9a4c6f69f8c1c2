// What a POSIX standard stream keeps besides its descriptor: how it waits
// for a descriptor that was left non-blocking.
#pragma once

#include "compat-posix.h"
#include "fd_streams.h"

namespace zorvane {

// How a reader or writer waits: as waitReady (compat-posix.h), which it is
// but in the tests.
using readyWait = int (*)(int fd, short events);

struct fdReader::state {
  readyWait wait = waitReady;
};

struct fdWriter::state {
  readyWait wait = waitReady;
};

}  // namespace zorvane
