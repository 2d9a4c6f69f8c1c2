// What a command sees of its client: the request and the frames both ways.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame.h"
#include "line_reader.h"
#include "stop_signal.h"
#include "streams.h"

namespace zorvane::demo {

// The largest text of one "out" or "err" frame.
inline constexpr size_t kMaxFrameText = 64 * 1024;

class channel {
 public:
  channel(byteWriter& out, lineReader& in, const helloFrame& hello, stopSignal& stop)
      : out_(out), in_(in), hello_(hello), stop_(stop) {}

  const helloFrame& hello() const { return hello_; }

  // Text for the client's standard output or error, in as many frames as its
  // size needs, never cutting a character in two.
  void out(std::string_view text) { sendText("out", text); }
  void err(std::string_view text) { sendText("err", text); }
  void exit(int64_t code);
  void send(const frameMap& frame);

  // Asks for the client's standard input and gathers all of it: the client
  // reads nothing of ours until it has sent the "in-end" frame. False when
  // the connection broke first.
  bool readStdin(std::string& data, bool& truncated);

  // Waits for `d`; false when the application is stopping.
  bool pause(duration d) { return stop_.sleepFor(d); }

  // Once a write has failed the client is gone: later frames are dropped.
  bool broken() const { return broken_; }

  // Asks that the application stop once this client has its answer.
  void stopAfterAnswer() { stopAfterAnswer_ = true; }
  bool stopsAfterAnswer() const { return stopAfterAnswer_; }

 private:
  void sendText(const std::string& kind, std::string_view text);
  void write(const std::string& line);

  byteWriter& out_;
  lineReader& in_;
  const helloFrame& hello_;
  stopSignal& stop_;
  bool broken_ = false;
  bool stopAfterAnswer_ = false;
};

}  // namespace zorvane::demo
