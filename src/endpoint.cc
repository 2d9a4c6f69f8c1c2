// Reaching the running application: one attempt, attempts while it is busy,
// and polling for an application that is starting.
#include "path.h"
#include "relay.h"

namespace zorvane {

namespace {

using namespace std::chrono_literals;

constexpr duration kBusyDeadline = 5s;
constexpr duration kFirstPause = 50ms;
constexpr duration kPauseCap = 500ms;
constexpr duration kPollDeadline = 20s;
constexpr duration kPollPause = 200ms;

}  // namespace

// A file that does not decode, lacks a pipe or token, or cannot be read for a reason other than
// permission gives the same errNoEndpoint, and nothing is dialled.
connectResult relay::tryConnect(const std::string& cliFolder) const {
  expected<std::string> bytes = fs->ReadFile(joinPath({cliFolder, "endpoint.json"}));
  if (!bytes) {
    if (isPermission(bytes.err())) return {nullptr, "", notAllowedToReach("endpoint.json: " + bytes.err().message())};
    return {nullptr, "", errNoEndpoint};
  }
  endpointFile endpoint;
  if (decodeEndpointFile(*bytes, endpoint) || endpoint.Pipe.empty() || endpoint.Token.empty())
    return {nullptr, "", errNoEndpoint};
  expected<std::shared_ptr<connection>> conn = dial->Dial(endpoint.Pipe);
  if (conn) return {*conn, endpoint.Token, {}};
  const error& err = conn.err();
  // An error that already holds errNotAllowedToReach passes through unchanged, so its message does
  // not get the prefix twice.
  if (isPermission(err) && !err.is(errNotAllowedToReach))
    return {nullptr, "", notAllowedToReach(err.message() + runAsEndpointsUser(err))};
  return {nullptr, "", err};
}

connectResult relay::connectWithBusyRetry(const std::string& cliFolder) const {
  timePoint deadline = clock->Now() + kBusyDeadline;
  duration pause = kFirstPause;
  bool paused = false;
  while (true) {
    connectResult attempt = tryConnect(cliFolder);
    if (!attempt.err || isPermission(attempt.err)) return attempt;
    if (!attempt.err.is(errPipeBusy)) {
      // Once the pipe has been busy, a different failure is still reported as busy: only
      // errPipeBusy stays in the chain, and the later error survives as text.
      if (paused)
        attempt.err = error::wrap(errPipeBusy, errPipeBusy.message() + " (then: " + attempt.err.message() + ")");
      return attempt;
    }
    // Tested after the attempt and before the pause, so the last attempt may start after the
    // deadline.
    if (clock->Now() >= deadline) return attempt;
    clock->Sleep(pause);
    pause = std::min(pause * 2, kPauseCap);
    paused = true;
  }
}

connectResult relay::poll(const std::string& cliFolder) const {
  timePoint deadline = clock->Now() + kPollDeadline;
  while (true) {
    // The pause comes first, so even the first attempt waits 200ms.
    clock->Sleep(kPollPause);
    stateResult state = readState(cliFolder);
    if (state.err) return {nullptr, "", state.err};
    if (state.found && !enabled(state.state)) return {nullptr, "", errCommandLineTurnedOff};
    connectResult attempt = tryConnect(cliFolder);
    if (!attempt.err || isPermission(attempt.err)) return attempt;
    // Running out of time is not an error here: the last failure is dropped and the result has
    // neither connection nor error, so a caller must test both.
    if (clock->Now() >= deadline) return {};
  }
}

}  // namespace zorvane
