/*
 * Turns the JSON kept in the CLI folder into structs and decides what a failed read means to the
 * caller. readState reads state.json and passes its bytes to decodeAppState, which hands the
 * "launch" object to decodeLaunch; the decoders skip keys they don't know. A refused read comes
 * back as an error, while other failures give the empty result.
 */
#include "state_files.h"

#include <cerrno>

#include "json_reader.h"
#include "path.h"
#include "relay.h"

namespace zorvane {

const error& errNoEndpoint = error::sentinel("no endpoint");
const error& errNotAllowedToReach = error::sentinel("not allowed to reach the app");
const error& errCommandLineTurnedOff = error::sentinel("command line turned off");

namespace {

bool decodeLaunch(jsonReader& r, launchCmd& plan) {
  return r.object([&](std::string_view key) {
    switch (matchKey(key, {"exe", "args"})) {
      case 0:
        return r.null() || r.string(plan.Exe);
      case 1:
        // Cleared before the null test, so a null or repeated "args" drops the earlier list.
        plan.Args.clear();
        return r.null() || r.array([&] {
          // The element is added before its value is read, so a null stays as an empty argument
          // and later ones keep their places.
          std::string& arg = plan.Args.emplace_back();
          return r.null() || r.string(arg);
        });
      default:
        return r.skip();
    }
  });
}

}  // namespace

error decodeAppState(std::string_view text, appState& s) {
  return decodeObject(text, [&](jsonReader& r, std::string_view key) {
    switch (matchKey(key, {"enabled", "launch", "version"})) {
      case 0:
        if (r.null()) {
          s.Enabled.reset();
          return true;
        }
        return r.boolean(s.Enabled.emplace());
      case 1:
        if (r.null()) {
          s.Launch.reset();
          return true;
        }
        // A repeated "launch" replaces the earlier entry whole.
        return decodeLaunch(r, s.Launch.emplace());
      case 2:
        return r.null() || r.string(s.Version);
      default:
        return r.skip();
    }
  });
}

error decodeEndpointFile(std::string_view text, endpointFile& e) {
  return decodeObject(text, [&](jsonReader& r, std::string_view key) {
    switch (matchKey(key, {"pipe", "token"})) {
      case 0:
        return r.null() || r.string(e.Pipe);
      case 1:
        return r.null() || r.string(e.Token);
      default:
        return r.skip();
    }
  });
}

bool enabled(const std::optional<appState>& state) {
  return state && state->Enabled.value_or(false);
}

bool isPermission(const error& err) {
  if (!err) return false;
  // Tested apart from the errno, since notAllowedToReach keeps the system error out of the chain.
  if (err.is(errNotAllowedToReach)) return true;
  const osError* os = err.as<osError>();
  return os && (os->errnum == EACCES || os->errnum == EPERM);
}

error notAllowedToReach(const std::string& why) {
  return error::wrap(errNotAllowedToReach, errNotAllowedToReach.message() + ": " + why);
}

stateResult relay::readState(const std::string& cliFolder) const {
  expected<std::string> bytes = fs->ReadFile(joinPath({cliFolder, "state.json"}));
  if (!bytes) {
    if (!isPermission(bytes.err())) return {};
    return {{}, false, notAllowedToReach("state.json: " + bytes.err().message())};
  }
  appState state;
  // A decode error discards the fields already filled in. "enabled": false still counts as found;
  // only an absent or null one doesn't.
  if (decodeAppState(*bytes, state) || !state.Enabled) return {};
  return {std::move(state), true, {}};
}

}  // namespace zorvane
