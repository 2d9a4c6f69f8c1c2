// Byte streams over file descriptors, for the process's standard streams.
// On Windows a console is read and written as UTF-16 text, which the relay
// sees as UTF-8; files and pipes pass their bytes unchanged everywhere.
#pragma once

#include <mutex>
#include <string>

#include "streams.h"

namespace zorvane {

// Reads from a descriptor it does not own. A read error keeps its errno and
// names the stream: "read /dev/stdin: Is a directory".
class fdReader : public byteReader {
 public:
  fdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  readResult Read(char* buf, size_t size) override;

 private:
  int fd_;
  std::string name_;
  std::string pending_;  // Windows: text read from a console and not yet handed out
};

// Writes every byte to a descriptor it does not own, waiting for room when
// the descriptor is non-blocking. A descriptor whose reader has gone (EPIPE)
// ends the process by SIGPIPE with its default action, whatever the
// disposition or mask the process inherited; on Windows, where a pipe whose
// reader has gone answers ERROR_NO_DATA or ERROR_BROKEN_PIPE, the process
// ends at once with status 141, as a shell shows SIGPIPE's end.
class fdWriter : public byteWriter {
 public:
  fdWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  error Write(std::string_view data) override;

 private:
  int fd_;
  std::string name_;
  std::mutex mu_;         // Windows: guards carried_
  std::string carried_;  // Windows: a character begun at the end of the last write to a console
};

}  // namespace zorvane
