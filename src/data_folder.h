// Where the relay and the application meet: the data folder, and the
// per-user configuration folder it lies in by default, by the rules of each
// system. completions/complete.awk and tools/zorvane-ssh, in other languages,
// keep copies of these rules; testdata/data_folder.txt holds the cases that
// all three are tested against.
#pragma once

#include <functional>
#include <string>

#include "error.h"
#include "expected.h"
#include "path.h"

namespace zorvane {

extern const error& errUserDataDirUnknown;

// Where a system keeps the per-user configuration folder: where a variable
// names it, the variable's value when it is absolute; else the folder below
// the home folder (HOME).
struct dataFolderRules {
  const char* configVariable;  // "" where no variable names it
  const char* belowHome;       // null where the variable alone names it
  pathStyle paths;
};
extern const dataFolderRules kLinuxRules;    // XDG_CONFIG_HOME, else HOME/.config
extern const dataFolderRules kMacRules;      // HOME/Library/Application Support
extern const dataFolderRules kWindowsRules;  // APPDATA
// This system's rules (compat-<system>.cc).
extern const dataFolderRules& kHostRules;

// The data folder: MUROX_CLI_USERDATA as given, else the configuration
// directory joined with the data folder's name; errUserDataDirUnknown when
// the configuration directory is unknown or not absolute.
expected<std::string> userDataDir(const std::function<std::string(const std::string&)>& getenv,
                                  const std::function<expected<std::string>()>& configDir,
                                  const std::string& dataDirName, const dataFolderRules& rules = kHostRules);

// The per-user configuration directory, the production `configDir`; an
// error when the environment does not say where it is.
expected<std::string> userConfigDir(const std::function<std::string(const std::string&)>& getenv,
                                    const dataFolderRules& rules = kHostRules);

// MUROX_CLI_USERDATA made absolute against the working folder `cwd` when it
// is relative: the application that the relay may start works elsewhere, so
// both are given the absolute path. "" when it needs no change or `cwd` is
// unknown.
std::string absoluteDataFolderSetting(const std::function<std::string(const std::string&)>& getenv,
                                      const std::string& cwd);

}  // namespace zorvane
