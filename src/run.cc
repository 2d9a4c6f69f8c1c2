// The relay's decision tree: from the command line to the exit status.
#include <new>

#include "data_folder.h"
#include "launch_plan.h"
#include "path.h"
#include "relay.h"
#include "relay_flags.h"

namespace zorvane {

namespace {

// The largest hello frame, measured without its line feed.
constexpr size_t kHelloLimit = 524288;

// The relay measures its request before it knows the endpoint's token.
const std::string kPlaceholderToken(64, '0');

}  // namespace

// The flags are parsed ahead of the try because the handler needs `json` to choose the form of its
// report.
int64_t relay::run() const {
  relayFlags flags = parseRelayFlags(args);
  // When standard output is not a terminal, reports are JSON even without --json.
  bool json = flags.json || !tty.stdout;
  try {
    return takeRoad(flags, json);
  } catch (const std::bad_alloc&) {
    // Memory that runs out on any road still ends in a report, not an abort.
    return fail(json, outOfMemory());
  }
}

int64_t relay::takeRoad(const relayFlags& flags, bool json) const {
  expected<std::string> dataDir = userDataDir(getenv, configDir, cfg.dataDirName);

  // Stands before the folder and size checks, so the version is printed even when those would
  // fail.
  if (flags.showVersion) return printVersion(dataDir ? joinPath({*dataDir, "cli"}) : "", json);
  if (!dataDir) return fail(json, dataFolderUnknown());
  std::string cli = joinPath({*dataDir, "cli"});

  helloFrame hello;
  hello.Token = kPlaceholderToken;
  hello.Argv = flags.argv;
  hello.Cwd = cwd;
  hello.StdinTty = tty.stdin;
  hello.StdoutTty = tty.stdout;
  hello.StderrTty = tty.stderr;
  hello.NoColor = !getenv("NO_COLOR").empty();
  // The encoded frame ends in a line feed, which is not counted; exactly 524288 bytes still pass.
  // Nothing has been read or started yet at this point.
  if (encodeFrame(hello).size() - 1 > kHelloLimit) return fail(json, argumentTooLong());

  stateResult state = readState(cli);
  auto hold = [&](const connectResult& reached) {
    hello.Token = reached.token;
    return session(reached.conn, json, hello);
  };

  // Comes before the checks of `state`, so summoning works with the command line switched off. A
  // second positional token makes it an ordinary command.
  if (!cfg.summonFlag.empty() && flags.positional.size() == 1 && flags.positional[0] == "summon" && !flags.help) {
    if (flags.noLaunch) return fail(json, summonWithNoLaunch());
    if (error foreign = foreignFolder(cli)) return fail(json, notInOthersFolder(foreign));
    return summon(state.state, state.found, json);
  }

  if (flags.isHelp()) {
    if (!state.found || enabled(state.state)) {
      connectResult reached = connectWithBusyRetry(cli);
      if (!reached.err) return hold(reached);
    }
    return printOfflineHelp(cli, json, flags.helpTopic());
  }

  if (state.err) return fail(json, unreachable(state.err));
  if (state.found && !enabled(state.state)) return fail(json, accessDenied());
  connectResult reached = connectWithBusyRetry(cli);
  if (!reached.err) return hold(reached);
  // Asked before busy, so an error that is both is reported as a matter of permission.
  if (isPermission(reached.err)) return fail(json, unreachable(reached.err));
  if (reached.err.is(errPipeBusy)) return fail(json, busy());
  if (flags.noLaunch) return fail(json, notRunning());
  if (error foreign = foreignFolder(cli)) return fail(json, notInOthersFolder(foreign));

  launchCmd plan = defaultLaunch(goos, exe, cfg.appName);
  // The stored plan is taken as it is, without asking whether its program exists.
  if (state.found && state.state->Launch && !state.state->Launch->Exe.empty()) plan = *state.state->Launch;
  if (error err = launch->Launch(plan)) return fail(json, couldNotStart());

  reached = poll(cli);
  if (reached.err.is(errCommandLineTurnedOff)) return fail(json, accessDenied());
  if (isPermission(reached.err)) return fail(json, unreachable(reached.err));
  // A poll that timed out has neither error nor connection, so the connection is what must be
  // tested here.
  if (!reached.conn) return fail(json, didNotStart());
  return hold(reached);
}

}  // namespace zorvane
