// The relay's failure reports as they must appear on standard error, byte for
// byte, in each output mode, with their exit statuses.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "relay_process.h"

namespace zorvane::e2e {

struct report {
  int exit;
  std::string text, json;
};

// `text` as the inside of a JSON string; enough for the reasons of these
// tests, which hold no control characters and no non-ASCII characters.
inline std::string quoted(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out;
}

// A report of the catalogue; `reason` empty for none.
inline report catalogue(int exit, const std::string& code, const std::string& message, const std::string& hint,
                        const std::string& reason = "") {
  return {exit,
          "Error: " + message + "\nHint: " + hint + "\n" + (reason.empty() ? "" : "reason: " + reason + "\n"),
          "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\",\"hint\":\"" + hint + "\"" +
              (reason.empty() ? "" : ",\"details\":{\"reason\":\"" + quoted(reason) + "\"}") + "}}\n"};
}

inline const report kDataFolderUnknown = catalogue(
    3, "UNAVAILABLE", "Cannot find the Zorvane data folder: the user profile environment (APPDATA or HOME) is not set.",
    "Run from a normal user session, or set MUROX_CLI_USERDATA to the Zorvane data folder.");
inline const report kArgumentTooLong = catalogue(2, "USAGE", "Argument too long.", "Pass the body with --text-file.");
inline const report kSummonWithNoLaunch =
    catalogue(2, "USAGE", "summon cannot be combined with --no-launch.", "Run zorvane summon without --no-launch.");
inline const report kBusy = catalogue(3, "UNAVAILABLE", "Zorvane is busy.",
                                      "Too many command line calls are running; retry in a moment.");
inline const report kNotRunning =
    catalogue(3, "UNAVAILABLE", "Zorvane is not running.", "Start Zorvane, or run without --no-launch.");
inline const report kCouldNotStart =
    catalogue(3, "UNAVAILABLE", "Could not start Zorvane.", "Start Zorvane, then retry.");
inline const report kDidNotStart = catalogue(
    3, "UNAVAILABLE", "Zorvane did not start within 20 seconds.",
    "Start Zorvane and check that Command line & AI agents is on in its Settings. In a sandboxed agent, allow "
    "zorvane to run outside the sandbox.");

// The arrow of the hint is its UTF-8 bytes in text mode and \u2192 in JSON.
inline const report kAccessDenied = {
    7,
    "Error: The Zorvane command line is off.\nHint: Enable it in Zorvane \xE2\x86\x92 Settings (Command line & AI agents).\n",
    "{\"error\":{\"code\":\"ACCESS_DENIED\",\"message\":\"The Zorvane command line is off.\",\"hint\":\"Enable it in "
    "Zorvane \\u2192 Settings (Command line & AI agents).\"}}\n"};

inline report unreachable(const std::string& reason) {
  return catalogue(3, "UNREACHABLE", "Zorvane is running but this process is not allowed to reach it.",
                   "If you run inside a sandboxed agent (for example Codex), allow zorvane to run outside the "
                   "sandbox, then retry.",
                   reason);
}

// A root relay that would start the application in another user's folder.
inline report notInOthersFolder(const std::string& reason) {
  return catalogue(3, "UNREACHABLE", "Root may not start Zorvane in another user's data folder.",
                   "Run zorvane as the user who owns the folder, then retry.", reason);
}

// Output that could not be written, standard output or standard error.
inline report outputLost(const std::string& reason) {
  return catalogue(3, "OUTPUT_WRITE_FAILED", "Could not write the output; it is lost in part or whole.",
                   "Check where the output goes (a full disk, a closed stream); a command sent to Zorvane ran to its "
                   "end all the same.",
                   reason);
}

// The grave accents around get and search are part of the message.
inline report stopped(const std::string& reason) {
  return catalogue(3, "UNAVAILABLE",
                   "Zorvane stopped responding. A write may or may not have been applied; check with `get`/`search` "
                   "before retrying.",
                   "Start Zorvane if it is not running, then verify before retrying.", reason);
}

inline report stdinReadFailed(const std::string& reason) {
  return catalogue(3, "STDIN_READ_FAILED",
                   "Could not read standard input; the request was cancelled and nothing was written.",
                   "Fix the input source and retry.", reason);
}

// Runs `call` with standard output a terminal and then a pipe, and expects
// exactly `r` on standard error, nothing on standard output, and its status.
inline void expectReport(invocation call, const report& r, const std::string& out = "") {
  for (outputTo to : {outputTo::terminal, outputTo::pipe}) {
    call.out = to;
    outcome got = runRelay(call);
    bool json = to == outputTo::pipe;
    EXPECT_EQ(got.err, json ? r.json : r.text) << (json ? "JSON mode" : "text mode");
    EXPECT_EQ(got.out, out) << (json ? "JSON mode" : "text mode");
    EXPECT_EQ(got.status, r.exit) << (json ? "JSON mode" : "text mode");
  }
}

}  // namespace zorvane::e2e
