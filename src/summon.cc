// The summon road: starting the application, or bringing it to the front,
// with a plan that tells it it was summoned; and what a root relay says of
// another user's folder or endpoint, on every road.
#include "relay.h"

#include "launch_plan.h"
#include "path.h"

namespace zorvane {

namespace {

// Says whose folder it is and how to run the relay as that user instead.
error notRootsFolder(const std::string& folder, const fileOwner& owner, const std::string& goos,
                     const std::string& binName) {
  std::string uid = "uid " + std::to_string(owner.uid);
  std::string who = owner.name.empty() ? "the user with " + uid : owner.name + " (" + uid + ")";
  return notAllowedToReach(folder + " belongs to " + who + ", not to root; " +
                           runAsThatUser(owner.name, goos, binName));
}

}  // namespace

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
  // relative paths are left alone. A path from the root counts everywhere.
  for (const std::string& arg : plan.Args)
    if ((isAbsolute(arg) || arg.starts_with('/')) && !exists(arg)) return false;
  return true;
}

// A root relay must not start the application in another user's folder: it
// would run as root there and leave files that its user cannot read, which
// lock that user's own relay out. The CLI folder is checked, and the data
// folder or, while that is missing, the nearest folder above it, where the
// application would create it.
error relay::foreignFolder(const std::string& cliFolder) const {
  if (!root || !owner) return {};
  std::string path = cliFolder;
  for (bool above = false;; above = true) {
    expected<fileOwner> found = owner(path);
    if (found && found->uid != 0) return notRootsFolder(path, *found, goos, cfg.binName);
    if (found && above) return {};
    std::string parent = dirOf(path);
    if (parent == path) return {};
    path = parent;
  }
}

std::string relay::runAsEndpointsUser(const error& refusal) const {
  const auto* other = refusal.as<servedByAnotherUser>();
  if (!root || !other) return "";
  return "; " + runAsThatUser(other->user, goos, cfg.binName);
}

int64_t relay::summon(const std::optional<appState>& state, bool allowStatePlan, bool json) const {
  if (error err = launch->Launch(summonLaunch(state, allowStatePlan))) return fail(json, couldNotStart());
  return delivered(json, 0);
}

}  // namespace zorvane
