// Completing the executable path that the system hands to the process.
#pragma once

#include <functional>
#include <string>

namespace zorvane {

// `raw` made absolute against `startDir`, the working directory at start-up,
// by plain concatenation, then passed through `resolve`, which gives the path
// with its symbolic links resolved or "" when it cannot. The unresolved path
// is kept when resolution fails. "" when `raw` is empty, or relative with no
// `startDir`.
std::string executablePath(const std::string& raw, const std::string& startDir,
                           const std::function<std::string(const std::string&)>& resolve);

}  // namespace zorvane
