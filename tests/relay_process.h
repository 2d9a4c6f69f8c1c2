// For the end-to-end tests: the real relay binary run as a process, with the
// environment, arguments, working folder, standard streams and user chosen
// by the test, and everything it wrote captured.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "test_support-posix.h"

namespace zorvane::e2e {

// Whether the relay under test runs under a sanitizer: many times slower,
// and with a runtime that reserves more address space than any memory limit
// a test would set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// The inactivity timeout of the tests that wait for it to end a relay: short,
// yet ten times what the activity such a test expects before it (a frame
// sent, a process scheduled) takes on a loaded two-core machine.
inline constexpr char kShortTimeout[] = "MUROX_CLI_TIMEOUT=1s";

// Writes `bytes` to `path` (creating its folders) and gives it `mode`.
void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644);

// Where the relay's standard output goes. A terminal selects its text mode,
// a pipe its JSON mode; the null device and the full one (/dev/full, where
// every write fails with ENOSPC) count as terminals too. A broken pipe is one
// whose reader has gone, a hung-up terminal one whose other side has gone
// (writes fail with EIO); a closed output is no descriptor at all (EBADF).
enum class outputTo { pipe, terminal, null, brokenPipe, full, hungUpTerminal, closed };

// Standard input from a terminal: one whose other side stays open and
// silent, one whose other side closed before the relay reads, or a silent one
// that the relay may not read (it runs in a background group of the
// terminal's session, ignoring SIGTTIN).
enum class terminalInput { none, silent, hungUp, background };

// How the relay inherits SIGPIPE from its parent.
enum class brokenPipeSignal { defaultAction, ignored, blocked };

struct invocation {
  std::string program = ZORVANE_BINARY;
  std::vector<std::string> args;
  std::vector<std::string> env;  // the whole environment, as NAME=value
  std::string cwd;               // empty: the test's own
  outputTo out = outputTo::pipe;
  // Standard input: these bytes through a pipe; else the file `inputPath`
  // (a folder makes every read fail); else the null device.
  std::optional<std::string> input;
  bool inputStaysOpen = false;  // the pipe is not closed after `input`
  std::string inputPath;
  terminalInput terminal = terminalInput::none;  // other than none: takes the place of the above
  brokenPipeSignal sigpipe = brokenPipeSignal::defaultAction;
  rlim_t addressSpace = RLIM_INFINITY;  // the relay's memory limit, as `ulimit -v` sets it
  std::optional<uid_t> user;  // run with this user and group id, no other groups
  std::chrono::milliseconds outputStall{};  // standard output is not read for this long
  std::chrono::seconds limit{60};  // killed after this, so a hang fails the test
};

struct outcome {
  std::string out, err;  // bytes written to standard output and error
  int status = -1;       // exit status; 128 + the signal when killed by one
  int signal = 0;        // the signal that killed it, if one did
  bool timedOut = false;
};

outcome runRelay(const invocation& call);

// Whether this process may start others as `user` (it must be root, and
// allowed to change its ids).
bool canRunAs(uid_t user);

// Whether `program` with `args` runs and exits with status 0 here: a test
// that needs a tool or a kind of sandbox asks before it counts on it.
bool succeeds(const std::string& program, std::vector<std::string> args);

// Copies the relay to <folder>/app/resources/bin/zorvane, laid out as the
// application ships it, so that its default launch plan starts
// <folder>/app/Zorvane, which the test may put there; gives the copy's path.
std::string installRelay(const std::string& folder);

// A data folder and a home folder of a test's own, and invocations of the
// relay that use them and nothing of the test's environment.
struct sandbox {
  tempFolder data, home;
  std::string cli = data.path() + "/cli";

  // The relay in the data folder as its working folder, with
  // MUROX_CLI_USERDATA, HOME, PATH and PWD set.
  invocation call(std::vector<std::string> args, outputTo out = outputTo::pipe) const;
};

}  // namespace zorvane::e2e
