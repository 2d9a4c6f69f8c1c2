// Which program the relay starts to bring the application up, with which
// arguments, and in which folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "expected.h"

namespace zorvane {

// The macOS tool that opens an application bundle.
inline constexpr std::string_view openTool = "/usr/bin/open";
// What the default plans hand the application; summoning swaps it out.
inline constexpr std::string_view cliLaunchFlag = "--cli-launch";

// The plan that starts the application installed around the relay's own
// executable `exe` on the system `goos`.
launchCmd defaultLaunch(const std::string& goos, const std::string& exe, const std::string& appName);

// A process to start.
struct processDesc {
  std::string program;
  std::vector<std::string> args;
  std::string dir;  // working folder; may be relative
  bool operator==(const processDesc&) const = default;
};

// The plan as a process, started in the program's own folder when it has
// one, else in the home folder when it is absolute, else in the temporary
// folder.
processDesc buildLaunch(const launchCmd& plan, const std::function<expected<std::string>()>& homeDir,
                        const std::function<std::string()>& tempDir);

}  // namespace zorvane
