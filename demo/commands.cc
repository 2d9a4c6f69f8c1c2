/*
 * Carries out one request: the forwarded arguments are parsed, a handler is looked up by name in a
 * static table, and it writes its output to the channel. A handler returns the exit status, or no
 * value when its arguments do not fit, which becomes a usage line and status 2. The status is only
 * returned, not sent, so the exit frame is left to the caller. Handlers that need standard input
 * share one helper, which asks for it and waits until all of it has arrived.
 */
#include "commands.h"

#include <algorithm>

#include "help.h"
#include "identity.h"
#include "json_writer.h"
#include "numbers.h"

namespace zorvane::demo {

namespace {

// When the client went away while we read its input, nobody hears the status.
constexpr int64_t kClientGone = 1;

// Needs at least one word, as subspan(1) of an empty span is undefined. The result is a view into
// r.words and must not outlive the request.
std::span<const std::string> argsOf(const request& r) { return std::span(r.words).subspan(1); }

std::string joined(std::span<const std::string> words) {
  std::string text;
  // The blank goes before each word but the first, so {"still", "here"} gives "still here" and an
  // empty list gives an empty text.
  for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + words[i];
  return text;
}

int64_t unknownCommand(channel& c, std::string_view name) {
  c.err("unknown command: " + std::string(name) + "\nRun \"" + kBinName + " help\" for the list of commands.\n");
  // The same status as for arguments that do not fit.
  return 2;
}

std::optional<int64_t> help(channel& c, const request& r) {
  if (r.topic.empty()) {
    c.out(generalHelp());
    return 0;
  }
  const command* cmd = findCommand(r.topic);
  // An unknown topic is answered like an unknown command, with the topic as the name, and not with
  // the usage line of `help`.
  if (!cmd) return unknownCommand(c, r.topic);
  c.out(commandHelp(*cmd) + "\n");
  return 0;
}

std::optional<int64_t> echo(channel& c, const request& r) {
  c.out(joined(argsOf(r)) + "\n");
  return 0;
}

// Runs `transform` over the client's standard input, which it asks for.
template <typename F>
std::optional<int64_t> withStdin(channel& c, const request& r, F&& transform) {
  // Checked before the input is requested, so a client with wrong arguments gets the usage line
  // without having to send anything.
  if (!argsOf(r).empty()) return std::nullopt;
  std::string data;
  bool truncated = false;
  if (!c.readStdin(data, truncated)) return kClientGone;
  // `transform` gets the gathered text itself, not a copy, and may change it or move from it: it
  // is not used again afterwards.
  c.out(transform(data, truncated));
  return 0;
}

std::optional<int64_t> upper(channel& c, const request& r) {
  return withStdin(c, r, [](std::string& data, bool) {
    for (char& ch : data)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return data;
  });
}

std::optional<int64_t> wc(channel& c, const request& r) {
  return withStdin(c, r, [](const std::string& data, bool truncated) {
    // Counts bytes, not characters: "ab" followed by a two-byte letter gives 4.
    return std::to_string(data.size()) + (truncated ? " truncated\n" : "\n");
  });
}

std::optional<int64_t> cat(channel& c, const request& r) {
  return withStdin(c, r, [](std::string& data, bool) { return std::move(data); });
}

std::optional<int64_t> fail(channel& c, const request& r) {
  auto args = argsOf(r);
  int64_t code;
  // The status comes from parseInteger without a further range check here. For example, `fail 3 no
  // luck` writes "no luck" and returns 3, while `fail 3` writes "failed with status 3".
  if (args.empty() || !parseInteger(args[0], code)) return std::nullopt;
  std::string message = args.size() > 1 ? joined(args.subspan(1)) : "failed with status " + args[0];
  c.err(message + "\n");
  return code;
}

// Line `n` of the stream: its number and letters, 64 bytes with the line
// feed, so that frames of 64 KiB hold whole lines.
std::string streamLine(int64_t n) {
  // The remainder has at most eight digits, which keeps 8 - number.size() from wrapping around.
  // `n` must not be negative. The length adds up as 8 digits, a blank, 54 letters and the line
  // feed; change one and the others must make up for it.
  std::string number = std::to_string(n % 100000000);
  return std::string(8 - number.size(), '0') + number + " abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzab\n";
}

std::optional<int64_t> stream(channel& c, const request& r) {
  auto args = argsOf(r);
  int64_t left;
  if (args.size() != 1 || !parseInteger(args[0], left) || left < 0) return std::nullopt;
  std::string piece;
  // `line` runs on across pieces, so numbering continues from frame to frame. For 100000 bytes the
  // first piece is 1024 lines, or 65536 bytes, which leaves 34464. The second is built from 539
  // lines, or 34496 bytes, and cut to 34464, in the middle of its last line. A client that has
  // gone ends the loop early.
  for (int64_t line = 0; left > 0 && !c.broken();) {
    piece.clear();
    while (piece.size() < kMaxFrameText && static_cast<int64_t>(piece.size()) < left) piece += streamLine(line++);
    piece.resize(static_cast<size_t>(std::min(static_cast<int64_t>(piece.size()), left)));
    c.out(piece);
    left -= static_cast<int64_t>(piece.size());
  }
  return 0;
}

std::optional<int64_t> sleep(channel& c, const request& r) {
  auto args = argsOf(r);
  duration d;
  if (args.size() != 1 || !parseSeconds(args[0], d)) return std::nullopt;
  // The result is ignored on purpose: when the application is stopping, the wait ends early and
  // the status is still 0.
  c.pause(d);
  return 0;
}

std::optional<int64_t> tick(channel& c, const request& r) {
  auto args = argsOf(r);
  int64_t count;
  duration every;
  if (args.size() != 2 || !parseInteger(args[0], count) || count < 0 || !parseSeconds(args[1], every))
    return std::nullopt;
  // The order of the tests matters: a count of 0 never waits, each wait comes before its frame,
  // and a stop during the wait or an earlier failed write prevents the next frame.
  for (int64_t i = 0; i < count && c.pause(every) && !c.broken(); ++i) c.send({{"t", "progress"}});
  return 0;
}

std::optional<int64_t> info(channel& c, const request& r) {
  if (!argsOf(r).empty()) return std::nullopt;
  const helloFrame& h = c.hello();
  if (r.json) {
    c.out(jsonObject()
              .str("cwd", h.Cwd)
              .boolean("stdinTty", h.StdinTty)
              .boolean("stdoutTty", h.StdoutTty)
              .boolean("stderrTty", h.StderrTty)
              .boolean("noColor", h.NoColor)
              .text() + "\n");
    return 0;
  }
  auto flag = [](const char* name, bool value) { return std::string(name) + (value ? ": true\n" : ": false\n"); };
  c.out("cwd: " + h.Cwd + "\n" + flag("stdinTty", h.StdinTty) + flag("stdoutTty", h.StdoutTty) +
        flag("stderrTty", h.StderrTty) + flag("noColor", h.NoColor));
  return 0;
}

std::optional<int64_t> stop(channel& c, const request& r) {
  if (!argsOf(r).empty()) return std::nullopt;
  c.out("The demo application stops.\n");
  // This only sets a flag on the channel. Stopping right here would cut off the answer that is
  // still under way.
  c.stopAfterAnswer();
  return 0;
}

// Each row gives name, usage, summary, details and handler, in the order of the struct's fields.
// The handlers check their arguments themselves and do not read the usage text, so a change to one
// has to be made in the other as well.
const command kCommands[] = {
    {"echo", "[WORDS...]", "Print the words, separated by blanks.", "", echo},
    {"upper", "", "Print standard input with its ASCII letters in upper case.", "", upper},
    {"wc", "", "Count the bytes of standard input.",
     "Says \"truncated\" after the count when standard input was longer than zorvane sends.", wc},
    {"cat", "", "Copy standard input to standard output unchanged.",
     "Shows that no byte is lost on the way in or out.", cat},
    {"fail", "CODE [MESSAGE...]", "Write MESSAGE to standard error and exit with CODE.",
     "CODE may be any integer; it becomes zorvane's exit status as it is.", fail},
    {"stream", "BYTES", "Write BYTES bytes of numbered lines.",
     "Each line is 64 bytes long; the text comes in frames of up to 64 KiB.", stream},
    {"sleep", "SECONDS", "Stay silent for SECONDS, then exit.", "", sleep},
    {"tick", "COUNT SECONDS", "Send a sign of life every SECONDS, COUNT times, then exit.",
     "The signs carry no text: they only keep zorvane waiting.", tick},
    {"info", "[--json]", "Show the working folder and terminal settings that zorvane sent.",
     "With --json, one JSON object instead of one line each.", info},
    {"stop", "", "Stop the demo application once this answer is sent.",
     "The next command starts it again: after a build, the new one.", stop},
    {"help", "[COMMAND]", "Show this help, or the help of one command.", "", help},
};

}  // namespace

std::span<const command> commands() { return kCommands; }

const command* findCommand(std::string_view name) {
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands), [&](const command& c) { return c.name == name; });
  // The match is exact and case-sensitive. The pointer leads into the static table, so it stays
  // valid and must not be freed.
  return it == std::end(kCommands) ? nullptr : it;
}

int64_t answer(channel& c, const std::vector<std::string>& argv) {
  request r = parseRequest(argv);
  // The help flag wins over the command's name, so `stream --help` runs `help`. Without the flag,
  // parseRequest must have left at least one word.
  std::string_view name = r.help ? std::string_view("help") : std::string_view(r.words[0]);
  const command* cmd = findCommand(name);
  if (!cmd) return unknownCommand(c, name);
  // This tests whether there is a status, not whether it is zero, so a successful 0 is returned
  // here too.
  if (std::optional<int64_t> code = cmd->run(c, r)) return *code;
  c.err("usage: " + usageLine(*cmd) + "\n");
  return 2;
}

}  // namespace zorvane::demo
