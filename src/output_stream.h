// The relay's own standard output and standard error, which remember that
// output was lost.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "streams.h"

namespace zorvane {

// A standard stream of the relay over any writer. Its first failed write is
// remembered and ends its writing: the bytes of later writes are dropped at
// once, so that a conversation goes on reading the application's frames
// whatever became of its output. Writes may come from two threads (the
// conversation's and the supervisor's); no lock is held while one writes.
class outputStream final : public byteWriter {
 public:
  // `name` names the stream in reports: "standard output". `close`, when
  // given, ends the stream at the end of a road.
  outputStream(std::shared_ptr<byteWriter> to, std::string name, std::function<error()> close = {})
      : to_(std::move(to)), name_(std::move(name)), close_(std::move(close)) {}

  // Fails, as lost() says, from the first failed write on.
  error Write(std::string_view data) override;

  // Ends the stream with `close`: a failure that the system tells only then
  // (a network file system, a quota) counts as a failed write. Gives lost().
  error close();

  // "could not write <name>: <the system's text>" for the first failed
  // write; none while every write has succeeded.
  error lost() const;

  const std::string& name() const { return name_; }

 private:
  void remember(const error& err);

  std::shared_ptr<byteWriter> to_;
  std::string name_;
  std::function<error()> close_;
  std::atomic<bool> failed_{false};
  mutable std::mutex mu_;  // guards first_ only
  error first_;
};

}  // namespace zorvane
