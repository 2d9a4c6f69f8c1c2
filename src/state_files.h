// The files the application keeps in its CLI folder, the sentinel errors of
// reaching it, and the permission test.
#pragma once

#include <optional>
#include <string>

#include "config.h"
#include "error.h"
#include "expected.h"

namespace zorvane {

extern const error& errNoEndpoint;
extern const error& errNotAllowedToReach;
extern const error& errCommandLineTurnedOff;

// state.json
struct appState {
  std::optional<bool> Enabled;
  std::optional<launchCmd> Launch;
  std::string Version;
};

// endpoint.json
struct endpointFile {
  std::string Pipe;
  std::string Token;
};

error decodeAppState(std::string_view text, appState& out);
error decodeEndpointFile(std::string_view text, endpointFile& out);

// What readState found: a state only when state.json decodes and has
// "enabled" (true or false); an error only for a permission failure.
struct stateResult {
  std::optional<appState> state;
  bool found = false;
  error err;
};

// True exactly when the state is present and its "enabled" is true.
bool enabled(const std::optional<appState>& state);

// Whether an error means that this process may not reach the application.
bool isPermission(const error& err);

// errNotAllowedToReach with what was refused: "%w: <why>", keeping only the
// sentinel in the chain.
error notAllowedToReach(const std::string& why);

}  // namespace zorvane
