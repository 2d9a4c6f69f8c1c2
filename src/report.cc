/*
 * Builds the relay's failure reports and prints them. Each report method fills a relayError
 * through relayErr, with texts made from the configured names, and some then add a technical
 * reason. A road hands the report to fail, which prints it on standard error and gives back its
 * exit status. A road that printed no report ends in delivered instead, which closes both streams
 * and may itself go through outputLost and fail.
 */
#include "report.h"

#include "ascii_json.h"
#include "relay.h"

namespace zorvane {

relayError relayErr(int64_t exit, std::string code, std::string message, std::string hint) {
  return relayError{exit, std::move(code), std::move(message), std::move(hint), ""};
}

std::string runAsThatUser(const std::string& name, const std::string& goos, const std::string& binName) {
  std::string text = "run " + binName + " as that user";
  if (name.empty()) return text;
  // With the name "alice" and the program "zorvane", darwin gets "sudo -u alice zorvane ..." and
  // any other system "runuser -u alice -- zorvane ...".
  return text + (goos == "darwin" ? ", for example: sudo -u " + name + " " + binName + " ..."
                                  : ", for example: runuser -u " + name + " -- " + binName + " ...");
}

relayError relay::dataFolderUnknown() const {
  return relayErr(3, "UNAVAILABLE",
                  "Cannot find the " + cfg.appName +
                      " data folder: the user profile environment (APPDATA or HOME) is not set.",
                  "Run from a normal user session, or set MUROX_CLI_USERDATA to the " + cfg.appName +
                      " data folder.");
}

relayError relay::argumentTooLong() const {
  return relayErr(2, "USAGE", "Argument too long.", "Pass the body with --text-file.");
}

relayError relay::summonWithNoLaunch() const {
  return relayErr(2, "USAGE", "summon cannot be combined with --no-launch.",
                  "Run " + cfg.binName + " summon without --no-launch.");
}

relayError relay::busy() const {
  return relayErr(3, "UNAVAILABLE", cfg.appName + " is busy.",
                  "Too many command line calls are running; retry in a moment.");
}

relayError relay::notRunning() const {
  return relayErr(3, "UNAVAILABLE", cfg.appName + " is not running.",
                  "Start " + cfg.appName + ", or run without --no-launch.");
}

// Carries no reason: takeRoad drops the launcher's own error, so the text is the same whatever
// stopped the start.
relayError relay::couldNotStart() const {
  return relayErr(3, "UNAVAILABLE", "Could not start " + cfg.appName + ".",
                  "Start " + cfg.appName + ", then retry.");
}

// The 20 seconds are plain text here, while the wait itself is made by poll. Change both together.
relayError relay::didNotStart() const {
  return relayErr(3, "UNAVAILABLE", cfg.appName + " did not start within 20 seconds.",
                  "Start " + cfg.appName + " and check that Command line & AI agents is on in its Settings. "
                  "In a sandboxed agent, allow " + cfg.binName + " to run outside the sandbox.");
}

// Status 3 is shared with other reports, so a caller tells this case by its code and not by the
// status.
relayError relay::stdinReadFailed(const std::string& reason) const {
  relayError r = relayErr(3, "STDIN_READ_FAILED",
                          "Could not read standard input; the request was cancelled and nothing was written.",
                          "Fix the input source and retry.");
  r.reason = reason;
  return r;
}

// No other report here uses status 7, so a script can tell a command line that is switched off
// from an application it cannot reach, which is 3.
relayError relay::accessDenied() const {
  return relayErr(7, "ACCESS_DENIED", "The " + cfg.appName + " command line is off.",
                  "Enable it in " + cfg.appName + " \xE2\x86\x92 Settings (Command line & AI agents).");
}

relayError relay::unreachable(const error& cause) const {
  relayError r = relayErr(3, "UNREACHABLE",
                          cfg.appName + " is running but this process is not allowed to reach it.",
                          "If you run inside a sandboxed agent (for example Codex), allow " + cfg.binName +
                              " to run outside the sandbox, then retry.");
  r.reason = cause.message();
  return r;
}

// The same code and status as `unreachable`, whose first line would claim
// that the application runs: here it may not.
relayError relay::notInOthersFolder(const error& cause) const {
  relayError r = relayErr(3, "UNREACHABLE", "Root may not start " + cfg.appName + " in another user's data folder.",
                          "Run " + cfg.binName + " as the user who owns the folder, then retry.");
  r.reason = cause.message();
  return r;
}

// An empty `reason` is allowed: fail then leaves the reason out in both modes.
relayError relay::stopped(const std::string& reason) const {
  relayError r = relayErr(3, "UNAVAILABLE",
                          cfg.appName +
                              " stopped responding. A write may or may not have been applied; check with "
                              "`get`/`search` before retrying.",
                          "Start " + cfg.appName + " if it is not running, then verify before retrying.");
  r.reason = reason;
  return r;
}

// `run` reports this for any road, even one that had not connected yet, so the cautious wording of
// `stopped` has to fit them all.
relayError relay::outOfMemory() const { return stopped("out of memory"); }

relayError relay::outputLost(const std::string& reason) const {
  relayError r = relayErr(3, "OUTPUT_WRITE_FAILED", "Could not write the output; it is lost in part or whole.",
                          "Check where the output goes (a full disk, a closed stream); a command sent to " +
                              cfg.appName + " ran to its end all the same.");
  r.reason = reason;
  return r;
}

// The whole report is built first and goes out in one Write. In JSON it is a single line, because
// line feeds inside the texts are escaped; in text mode they are printed raw, so a reason may span
// several lines.
int64_t relay::fail(bool json, const relayError& report) const {
  std::string text;
  if (json) {
    jsonObject body;
    body.str("code", report.code).str("message", report.message);
    // Empty texts leave out their keys: a reader of the JSON cannot count on "hint" or "details"
    // being there.
    if (!report.hint.empty()) body.str("hint", report.hint);
    if (!report.reason.empty()) body.object("details", jsonObject().str("reason", report.reason));
    text = asciiJSON(jsonObject().object("error", body)) + '\n';
  } else {
    text = "Error: " + report.message + '\n';
    if (!report.hint.empty()) text += "Hint: " + report.hint + '\n';
    if (!report.reason.empty()) text += "reason: " + report.reason + '\n';
  }
  stderr->Write(text);
  return report.exit;
}

// The application's own failure says more than the lost output. Every
// status other than 0 ends the process as a failure (exitStatus).
int64_t relay::delivered(bool json, int64_t status) const {
  // Standard output is closed first, while standard error is still open to tell of a failure that
  // shows only at the close.
  error lost = stdout->close();
  // Asked only when standard output is intact, so at most one report is printed and standard
  // output goes before standard error.
  if (!lost) lost = stderr->lost();
  if (lost) {
    int64_t reported = fail(json, outputLost(lost.message()));
    // An application that ended with 5 keeps its 5; a 0 becomes the 3 of outputLost.
    if (status == 0) status = reported;
  }
  // Standard error that fails at its close cannot tell it; it still fails.
  if (stderr->close() && status == 0) status = outputLost("").exit;
  return status;
}

}  // namespace zorvane
