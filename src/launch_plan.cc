#include "launch_plan.h"

#include "path.h"

namespace zorvane {

namespace {

// The nearest folder above `exe` whose name ends in ".app", else three levels
// above the relay's folder. `exe` itself is never a candidate.
std::string bundleOf(const std::string& exe) {
  constexpr pathStyle slash = pathStyle::slash;
  std::string dir = dirOf(exe, slash);
  for (std::string d = dir; d != "/" && d != "."; d = dirOf(d, slash))
    if (d.ends_with(".app")) return d;
  return joinPath({dir, "..", "..", ".."}, slash);
}

// The folder to start the plan in.
std::string launchDir(const launchCmd& plan, const std::function<expected<std::string>()>& homeDir,
                      const std::function<std::string()>& tempDir) {
  // The open tool's folder means nothing to the application it opens.
  if (isAbsolute(plan.Exe) && plan.Exe != openTool) return dirOf(plan.Exe);
  if (expected<std::string> home = homeDir(); home && isAbsolute(*home)) return *home;
  return tempDir();
}

}  // namespace

launchCmd defaultLaunch(const std::string& goos, const std::string& exe, const std::string& appName) {
  if (goos == "darwin")
    return {std::string(openTool), {"-n", "-g", "-a", bundleOf(exe), "--args", std::string(cliLaunchFlag)}};
  // Elsewhere the application's executable sits two levels above the relay's
  // folder; only Linux names it without ".exe", and only its plan is always
  // made by "/" rules, the others by this system's.
  bool forLinux = goos == "linux";
  pathStyle style = forLinux ? pathStyle::slash : kHostPaths;
  std::string name = forLinux ? appName : appName + ".exe";
  return {joinPath({dirOf(exe, style), "..", "..", name}, style), {std::string(cliLaunchFlag)}};
}

processDesc buildLaunch(const launchCmd& plan, const std::function<expected<std::string>()>& homeDir,
                        const std::function<std::string()>& tempDir) {
  return {plan.Exe, plan.Args, launchDir(plan, homeDir, tempDir)};
}

}  // namespace zorvane
