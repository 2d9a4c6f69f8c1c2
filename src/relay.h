// The one relay object of an invocation: what it knows about its process,
// the capabilities through which every outside effect passes, and the
// operations of its roads, grouped by the file that defines them. The object
// is filled once by main.cc and read-only after that.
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
#include "output_stream.h"
#include "report.h"
#include "state_files.h"
#include "streams.h"

namespace zorvane {

struct relayFlags;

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
  // Filled by main.cc.
  config cfg;                                             // the fixed identity
  std::vector<std::string> args;                          // the command line without the program name
  std::function<std::string(const std::string&)> getenv;  // unset reads as ""
  std::function<expected<std::string>()> configDir;       // the per-user configuration folder
  std::shared_ptr<byteReader> stdin;                      // read only when the application asks
  std::shared_ptr<outputStream> stdout;                   // "out" text, the version line, help
  std::shared_ptr<outputStream> stderr;                   // "err" text, failure reports, warnings
  ttyState tty;                                           // which standard streams are terminals
  std::string cwd;                                        // the working folder sent; may be ""
  std::string exe;                                        // this executable, links resolved; may be ""
  std::string goos;                                       // the system the launch plans are for
  std::shared_ptr<const fileReader> fs;                   // the CLI folder's files
  std::shared_ptr<const dialer> dial;                     // the application's endpoint
  std::shared_ptr<const launcher> launch;                 // starts the application
  std::shared_ptr<const zorvane::clock> clock;            // time: retries, polls, the inactivity timer
  duration timeout{};                                     // a session's inactivity; <= 0 means the default
  std::function<bool(const std::string&)> exists;         // may be empty: every path exists
  bool root = false;                                      // the effective user is root
  std::function<expected<fileOwner>(const std::string&)> owner;  // may be empty: no folder is checked

  // run.cc
  // Takes the one road of this invocation; its exit status.
  int64_t run() const;
  // `run` without its last resort: may throw std::bad_alloc, which `run` reports.
  int64_t takeRoad(const relayFlags& flags, bool json) const;

  // session.cc
  // Holds a session on `conn` under the inactivity timeout, closes `conn`, and
  // gives the application's exit code or the status of the failure it printed.
  int64_t session(std::shared_ptr<connection> conn, bool json, const helloFrame& hello) const;

  // conversation.cc
  // Sends the hello frame, copies "out" and "err" text, feeds standard input
  // when asked, until the "exit" frame or a failure; calls `touch` on activity.
  sessionResult converse(connection& conn, const helloFrame& hello, const std::function<void()>& touch) const;

  // stdin_pump.cc
  // Sends standard input to `w` as "in" frames and one "in-end"; a read
  // failure comes back as a stdinReadError, a write failure as it is.
  error sendStdin(byteWriter& w, const std::function<void()>& touch) const;

  // state_files.cc
  // state.json: a state only when it decodes and has "enabled" (true or
  // false); an error only when it may not be read.
  stateResult readState(const std::string& cliFolder) const;

  // endpoint.cc
  // One attempt: endpoint.json read and its pipe dialled; the connection with
  // the token, or the error.
  connectResult tryConnect(const std::string& cliFolder) const;
  // Attempts for up to 5 seconds while the endpoint answers busy.
  connectResult connectWithBusyRetry(const std::string& cliFolder) const;
  // Waits up to 20 seconds for a starting application's endpoint. A timeout
  // gives neither a connection nor an error.
  connectResult poll(const std::string& cliFolder) const;

  // summon.cc
  // The plan that summons the application: the stored plan when allowed and
  // its targets exist, else the default one, with the summon flag.
  launchCmd summonLaunch(const std::optional<appState>& state, bool allowStatePlan) const;
  // Whether the plan's program and absolute arguments exist; true without `exists`.
  bool launchTargetsExist(const launchCmd& plan) const;
  // An error when a root relay would start the application in a folder that
  // another user owns; none otherwise.
  error foreignFolder(const std::string& cliFolder) const;
  // For a root relay whose dialer refused another user's endpoint, how to
  // run as that user ("; run ... as that user ..."), as foreignFolder says
  // it for a folder; "" otherwise.
  std::string runAsEndpointsUser(const error& refusal) const;
  // Starts the summon plan; 0, or the status of couldNotStart.
  int64_t summon(const std::optional<appState>& state, bool allowStatePlan, bool json) const;

  // version.cc
  // Prints the version line, with the application's version when state.json
  // in `cliFolder` (which may be "") tells it; 0.
  int64_t printVersion(const std::string& cliFolder, bool json) const;

  // offline_help.cc
  // The help.json text for `topic`; "" when there is none.
  std::string cachedCommandHelp(const std::string& cliFolder, const std::string& topic) const;
  // Prints the topic's help, else the general help (with a warning when a
  // topic was asked for), from the CLI folder's files; 0.
  int64_t printOfflineHelp(const std::string& cliFolder, bool json, const std::string& topic) const;

  // report.cc
  // The catalogue of failure reports, each with its exit status and code.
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
  relayError notInOthersFolder(const error& cause) const;  // a root relay refused by foreignFolder
  relayError stopped(const std::string& reason) const;
  // `stopped`, for memory that ran out: the request may have been made.
  relayError outOfMemory() const;
  relayError outputLost(const std::string& reason) const;
  // Prints `report` on standard error in the output mode; its exit status.
  int64_t fail(bool json, const relayError& report) const;
  // Ends a road that printed no report of its own: closes standard output,
  // then standard error. `status` when all the output was written, the
  // closes included; else, after the report of the first stream that failed
  // (printed when standard error still works), `status` when it already
  // means failure (any but 0), else the report's.
  int64_t delivered(bool json, int64_t status) const;
};

}  // namespace zorvane
