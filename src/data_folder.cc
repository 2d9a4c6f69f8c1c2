#include "data_folder.h"

#include "compat.h"
#include "path.h"
#include "process_facts.h"

namespace zorvane {

const error& errUserDataDirUnknown = error::sentinel("user data directory unknown");

expected<std::string> userDataDir(const std::function<std::string(const std::string&)>& getenv,
                                  const std::function<expected<std::string>()>& configDir,
                                  const std::string& dataDirName) {
  std::string fromEnv = getenv("MUROX_CLI_USERDATA");
  if (!fromEnv.empty()) return fromEnv;
  expected<std::string> base = configDir();
  if (!base || !isAbsolute(*base)) return errUserDataDirUnknown;
  return joinPath({*base, dataDirName});
}

expected<std::string> userConfigDir(const std::function<std::string(const std::string&)>& getenv) {
  // A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
  std::string config = *kConfigFolderVariable ? getenv(kConfigFolderVariable) : "";
  if (isAbsolute(config)) return config;
  if (!kConfigBelowHome) return error::make(std::string(kConfigFolderVariable) + " is unset, empty or relative");
  expected<std::string> home = homeDir(getenv);
  if (!home) return home;
  return *home + kConfigBelowHome;
}

std::string absoluteDataFolderSetting(const std::function<std::string(const std::string&)>& getenv,
                                      const std::string& cwd) {
  std::string dataFolder = getenv("MUROX_CLI_USERDATA");
  if (dataFolder.empty() || isAbsolute(dataFolder) || cwd.empty()) return "";
  return joinPath({cwd, dataFolder});
}

}  // namespace zorvane
