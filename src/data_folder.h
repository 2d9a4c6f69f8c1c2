// Where the relay and the application meet: the data folder, and the
// per-user configuration folder it lies in by default. What differs between
// systems (the variable that names that folder, the folder below the home
// folder) is in compat.h.
#pragma once

#include <functional>
#include <string>

#include "error.h"
#include "expected.h"

namespace zorvane {

extern const error& errUserDataDirUnknown;

// The data folder: MUROX_CLI_USERDATA as given, else the configuration
// directory joined with the data folder's name; errUserDataDirUnknown when
// the configuration directory is unknown or not absolute.
expected<std::string> userDataDir(const std::function<std::string(const std::string&)>& getenv,
                                  const std::function<expected<std::string>()>& configDir,
                                  const std::string& dataDirName);

// The per-user configuration directory, the production `configDir`: an
// absolute XDG_CONFIG_HOME where the system honours it, else the folder below
// the home folder; an error when the environment does not say where the
// user's home is.
expected<std::string> userConfigDir(const std::function<std::string(const std::string&)>& getenv);

// MUROX_CLI_USERDATA made absolute against the working folder `cwd` when it
// is relative: the application that the relay may start works elsewhere, so
// both are given the absolute path. "" when it needs no change or `cwd` is
// unknown.
std::string absoluteDataFolderSetting(const std::function<std::string(const std::string&)>& getenv,
                                      const std::string& cwd);

}  // namespace zorvane
