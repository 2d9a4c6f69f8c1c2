// Byte streams over file descriptors, for the process's standard streams.
// On Windows a console is read and written as UTF-16 text, which the relay
// sees as UTF-8; files and pipes pass their bytes unchanged everywhere.
#pragma once

#include <memory>
#include <string>

#include "streams.h"

namespace zorvane {

// Reads from a descriptor it does not own, waiting for input when the
// descriptor is non-blocking. A read error keeps its errno and names the
// stream: "read /dev/stdin: Is a directory".
class fdReader : public byteReader {
 public:
  // What the system keeps of the stream besides its descriptor: its own
  // twin says (fd_streams-posix.h, fd_streams-windows.cc).
  struct state;

  // `s` null: the system's own, as production uses it.
  fdReader(int fd, std::string name, std::shared_ptr<state> s = nullptr);
  fdReader(const fdReader&) = delete;
  fdReader& operator=(const fdReader&) = delete;
  readResult Read(char* buf, size_t size) override;

 private:
  int fd_;
  std::string name_;
  std::shared_ptr<state> state_;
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
  // As fdReader's.
  struct state;

  fdWriter(int fd, std::string name, std::shared_ptr<state> s = nullptr);
  fdWriter(const fdWriter&) = delete;
  fdWriter& operator=(const fdWriter&) = delete;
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
  std::shared_ptr<state> state_;
};

}  // namespace zorvane
