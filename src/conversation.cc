// The conversation of a session, on a thread of its own: the hello frame,
// then the application's frames, their text copied to the relay's own
// output and its standard input sent when asked, up to the "exit" frame or
// the first failure.
#include "relay.h"
#include "stdin_pump.h"

namespace zorvane {

sessionResult relay::converse(connection& conn, const helloFrame& hello,
                              const std::function<void()>& touch) const {
  if (error err = conn.Write(encodeFrame(hello))) return {0, stopped("could not send the request")};
  touch();
  lineReader in(conn);
  frame f;
  while (true) {
    if (error err = readFrame(in, f))
      return {0, stopped(err.is(errUnexpectedEnd) ? "connection closed before the exit frame" : err.message())};
    touch();
    if (f.T == "out" || f.T == "err") {
      if (!f.D) return {0, stopped("malformed " + f.T + " frame: missing string d")};
      (f.T == "out" ? stdout : stderr)->Write(*f.D);
    } else if (f.T == "exit") {
      if (!f.Code) return {0, stopped("malformed exit frame: missing integer code")};
      return {*f.Code, {}};
    } else if (f.T == "stdin") {
      if (error err = sendStdin(conn, touch)) {
        if (auto* readErr = err.as<stdinReadError>()) return {0, stdinReadFailed(readErr->err.message())};
        return {0, stopped("could not send standard input")};
      }
    }
  }
}

}  // namespace zorvane
