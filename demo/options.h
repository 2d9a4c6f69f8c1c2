// The application's own command line.
#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "expected.h"

namespace zorvane::demo {

inline constexpr char kUsage[] =
    "usage: Zorvane (--cli-launch | --summon) [--idle-exit=SECONDS] [--command-line-off]\n";

struct options {
  duration idleExit = std::chrono::seconds(300);
  bool commandLineOff = false;
  // The settings as arguments, so that the launch plan starts an
  // application configured like this one.
  std::vector<std::string> settings;
};

// Exactly one of "--cli-launch" and "--summon" is required; they start the
// same way, since a demo has no window to bring forward.
expected<options> parseOptions(const std::vector<std::string>& args);

}  // namespace zorvane::demo
