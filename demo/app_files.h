// The files the relay reads without asking the application: state.json,
// help.txt and help.json.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace zorvane::demo {

// state.json: whether the command line is on, the application's version,
// and how the relay starts it: `exe` with "--cli-launch" and `settings`.
std::string stateJSON(bool enabled, const std::string& exe, const std::vector<std::string>& settings);

// Writes the three files into the CLI folder, each atomically.
error publishAppFiles(const std::string& cliFolder, bool enabled, const std::string& exe,
                      const std::vector<std::string>& settings);

}  // namespace zorvane::demo
