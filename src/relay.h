// The one relay object of an invocation: what it knows about its process,
// the capabilities through which every outside effect passes, and the
// operations of its roads.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "config.h"
#include "dialer.h"
#include "file_reader.h"
#include "frame.h"
#include "launcher.h"
#include "report.h"
#include "state_files.h"
#include "streams.h"

namespace zorvane {

// What the conversation hands to the session's supervisor.
struct sessionResult {
  int64_t code = 0;
  std::optional<relayError> err;
};

// A connection with the token of the endpoint it reached, or an error.
struct connectResult {
  std::shared_ptr<connection> conn;
  std::string token;
  error err;
};

struct relay {
  config cfg;
  std::vector<std::string> args;
  std::function<std::string(const std::string&)> getenv;  // unset reads as ""
  std::function<expected<std::string>()> configDir;
  std::shared_ptr<byteReader> stdin;
  std::shared_ptr<byteWriter> stdout;
  std::shared_ptr<byteWriter> stderr;
  ttyState tty;
  std::string cwd;
  std::string exe;
  std::string goos;
  std::shared_ptr<const fileReader> fs;
  std::shared_ptr<const dialer> dial;
  std::shared_ptr<const launcher> launch;
  std::shared_ptr<const zorvane::clock> clock;
  duration timeout{};
  std::function<bool(const std::string&)> exists;  // may be empty: every path exists
  bool root = false;                               // the effective user is root
  std::function<expected<fileOwner>(const std::string&)> owner;  // may be empty: no folder is checked

  // Dispatch: the one road of this invocation, and its exit status.
  int64_t run() const;

  // Session and conversation.
  int64_t session(std::shared_ptr<connection> conn, bool json, const helloFrame& hello) const;
  sessionResult converse(connection& conn, const helloFrame& hello, const std::function<void()>& touch) const;

  // Standard input pump.
  error sendStdin(byteWriter& w, const std::function<void()>& touch) const;

  // State files and the endpoint.
  stateResult readState(const std::string& cliFolder) const;
  connectResult tryConnect(const std::string& cliFolder) const;
  connectResult connectWithBusyRetry(const std::string& cliFolder) const;
  connectResult poll(const std::string& cliFolder) const;

  // Launch and summon.
  launchCmd summonLaunch(const std::optional<appState>& state, bool allowStatePlan) const;
  bool launchTargetsExist(const launchCmd& plan) const;
  error foreignFolder(const std::string& cliFolder) const;
  int64_t summon(const std::optional<appState>& state, bool allowStatePlan, bool json) const;

  // Version and offline help.
  int64_t printVersion(const std::string& cliFolder, bool json) const;
  std::string cachedCommandHelp(const std::string& cliFolder, const std::string& topic) const;
  int64_t printOfflineHelp(const std::string& cliFolder, bool json, const std::string& topic) const;

  // The catalogue of failure reports, and their printing.
  relayError dataFolderUnknown() const;
  relayError argumentTooLong() const;
  relayError summonWithNoLaunch() const;
  relayError busy() const;
  relayError notRunning() const;
  relayError couldNotStart() const;
  relayError didNotStart() const;
  relayError stdinReadFailed(const std::string& reason) const;
  relayError accessDenied() const;
  relayError unreachable(const error& cause) const;
  relayError stopped(const std::string& reason) const;
  int64_t fail(bool json, const relayError& report) const;
};

}  // namespace zorvane
