// Byte streams over file descriptors, for the process's standard streams.
// On Windows a console is read and written as UTF-16 text, which the relay
// sees as UTF-8; files and pipes pass their bytes unchanged everywhere.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "compat.h"
#include "streams.h"

namespace zorvane {

// How a reader or writer waits for a descriptor that was left non-blocking:
// as waitReady (compat.h), which it is but in the tests.
using readyWait = int (*)(int fd, short events);

// Reads from a descriptor it does not own, waiting for input when the
// descriptor is non-blocking. A read error keeps its errno and names the
// stream: "read /dev/stdin: Is a directory".
class fdReader : public byteReader {
 public:
  fdReader(int fd, std::string name, readyWait wait = waitReady) : fd_(fd), name_(std::move(name)), wait_(wait) {}
  readResult Read(char* buf, size_t size) override;

 private:
  int fd_;
  std::string name_;
  readyWait wait_;
  std::atomic<int> console_{-1};  // Windows: whether fd_ is a console; -1 until asked
  std::string pending_;           // Windows: text read from a console and not yet handed out
};

// Writes every byte to a descriptor it does not own, waiting for room when
// the descriptor is non-blocking. A descriptor whose reader has gone (EPIPE)
// ends the process by SIGPIPE with its default action, whatever the
// disposition or mask the process inherited; on Windows, where a pipe whose
// reader has gone answers ERROR_NO_DATA, ERROR_BROKEN_PIPE or
// ERROR_PIPE_NOT_CONNECTED, the process ends at once with status 141, as a
// shell shows SIGPIPE's end.
class fdWriter : public byteWriter {
 public:
  fdWriter(int fd, std::string name, readyWait wait = waitReady) : fd_(fd), name_(std::move(name)), wait_(wait) {}
  // A write that takes nothing of bytes offered fails as a full device does
  // (ENOSPC) rather than be made again for ever.
  error Write(std::string_view data) override;
  // Closes the descriptor after all; what the system refuses only at the
  // close is an error. A descriptor that the process was started without
  // (EBADF) is none. On a console, a character begun and never ended shows
  // as U+FFFD.
  error Close();

 private:
  int fd_;
  std::string name_;
  readyWait wait_;
  std::atomic<int> console_{-1};  // Windows: whether fd_ is a console; -1 until asked
  std::mutex mu_;                 // Windows: guards carried_
  std::string carried_;           // Windows: a character begun at the end of the last write to a console
};

}  // namespace zorvane
