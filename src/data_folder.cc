/*
 * Finds the data folder from environment lookups that the caller passes in, with the systems'
 * differences held in rule tables, so that one host can apply another's rules. userDataDir calls
 * configDir only when the override is unset or empty, and turns a failure there into the one
 * sentinel error. absoluteDataFolderSetting works apart from both and reads the override alone.
 */
#include "data_folder.h"

namespace zorvane {

const error& errUserDataDirUnknown = error::sentinel("user data directory unknown");

// A relative XDG_CONFIG_HOME is ignored, as the base-directory rules say.
const dataFolderRules kLinuxRules = {"XDG_CONFIG_HOME", "/.config", pathStyle::slash};
const dataFolderRules kMacRules = {"", "/Library/Application Support", pathStyle::slash};
const dataFolderRules kWindowsRules = {"APPDATA", nullptr, pathStyle::windows};

expected<std::string> userDataDir(const std::function<std::string(const std::string&)>& getenv,
                                  const std::function<expected<std::string>()>& configDir,
                                  const std::string& dataDirName, const dataFolderRules& rules) {
  std::string fromEnv = getenv("MUROX_CLI_USERDATA");
  if (!fromEnv.empty()) return fromEnv;
  expected<std::string> base = configDir();
  // This also stops a relative HOME, which userConfigDir lets through: under the Linux rules
  // HOME=u gives u/.config, refused here.
  if (!base || !isAbsolute(*base, rules.paths)) return errUserDataDirUnknown;
  return joinPath({*base, dataDirName}, rules.paths);
}

expected<std::string> userConfigDir(const std::function<std::string(const std::string&)>& getenv,
                                    const dataFolderRules& rules) {
  // Where no variable is named, config stays empty, which is not absolute, so the macOS rules go
  // on to HOME.
  std::string config = *rules.configVariable ? getenv(rules.configVariable) : "";
  if (isAbsolute(config, rules.paths)) return config;
  if (!rules.belowHome) return error::make(std::string(rules.configVariable) + " is unset, empty or relative");
  std::string home = getenv("HOME");
  if (home.empty()) return error::make("HOME is unset or empty");
  return home + rules.belowHome;
}

std::string absoluteDataFolderSetting(const std::function<std::string(const std::string&)>& getenv,
                                      const std::string& cwd) {
  std::string dataFolder = getenv("MUROX_CLI_USERDATA");
  if (dataFolder.empty() || isAbsolute(dataFolder) || cwd.empty()) return "";
  return joinPath({cwd, dataFolder});
}

}  // namespace zorvane
