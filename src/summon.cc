#include "relay.h"

#include "launch_plan.h"
#include "path.h"

namespace zorvane {

launchCmd relay::summonLaunch(const std::optional<appState>& state, bool allowStatePlan) const {
  launchCmd plan = defaultLaunch(goos, exe, cfg.appName);
  if (allowStatePlan && state && state->Launch && !state->Launch->Exe.empty() && launchTargetsExist(*state->Launch))
    plan = *state->Launch;

  // A summoned application is told so instead of being told it was launched
  // for a command, and is brought to the front, which "-g" would prevent.
  launchCmd summoned{plan.Exe, {}};
  bool flagged = false;
  for (const std::string& arg : plan.Args) {
    if (arg == cliLaunchFlag) {
      summoned.Args.push_back(cfg.summonFlag);
      flagged = true;
    } else if (arg != "-g" || plan.Exe != openTool) {
      summoned.Args.push_back(arg);
    }
  }
  if (!flagged) summoned.Args.push_back(cfg.summonFlag);
  return summoned;
}

bool relay::launchTargetsExist(const launchCmd& plan) const {
  if (!exists) return true;
  if (!exists(plan.Exe)) return false;
  // Only absolute arguments can name files with any certainty; flags and
  // relative paths are left alone.
  for (const std::string& arg : plan.Args)
    if (isAbsolute(arg) && !exists(arg)) return false;
  return true;
}

int64_t relay::summon(const std::optional<appState>& state, bool allowStatePlan, bool json) const {
  if (error err = launch->Launch(summonLaunch(state, allowStatePlan))) return fail(json, couldNotStart());
  return 0;
}

}  // namespace zorvane
