/*
 * Turns the first line of a conversation into a helloFrame: the members are stored by key, then
 * the kind and version are checked. Unknown members are skipped.
 */
#include "hello.h"

#include "json_reader.h"

namespace zorvane::demo {

namespace {

// Null gives an empty list. Clearing first makes a repeated key replace the earlier list instead
// of adding to it.
bool readStrings(jsonReader& r, std::vector<std::string>& out) {
  out.clear();
  return r.null() || r.array([&] { return r.string(out.emplace_back()); });
}

}  // namespace

error decodeHello(std::string_view text, helloFrame& h) {
  // Start from nothing, so that a frame without "t" or "v" is refused.
  h = helloFrame();
  h.T.clear();
  h.V = 0;
  error err = decodeObject(text, [&](jsonReader& r, std::string_view key) {
    switch (matchKey(key, {"t", "v", "token", "argv", "cwd", "stdinTty", "stdoutTty", "stderrTty", "noColor"})) {
      // A null leaves the field as it was, so a lone "t":null stays empty and is refused below.
      case 0: return r.null() || r.string(h.T);
      case 1: return r.null() || r.integer(h.V);
      case 2: return r.null() || r.string(h.Token);
      case 3: return readStrings(r, h.Argv);
      case 4: return r.null() || r.string(h.Cwd);
      case 5: return r.null() || r.boolean(h.StdinTty);
      case 6: return r.null() || r.boolean(h.StdoutTty);
      case 7: return r.null() || r.boolean(h.StderrTty);
      case 8: return r.null() || r.boolean(h.NoColor);
      default: return r.skip();
    }
  });
  if (err) return err;
  if (h.T != "hello") return error::make("the first frame must be a hello frame, not \"" + h.T + "\"");
  if (h.V != 1) return error::make("unsupported protocol version " + std::to_string(h.V));
  return {};
}

}  // namespace zorvane::demo
