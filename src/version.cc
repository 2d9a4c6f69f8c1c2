// The relay's version line, with the application's version from state.json
// when it can be read.
#include "ascii_json.h"
#include "path.h"
#include "relay.h"

namespace zorvane {

int64_t relay::printVersion(const std::string& cliFolder, bool json) const {
  std::string appVersion;
  if (!cliFolder.empty()) {
    appState state;
    expected<std::string> bytes = fs->ReadFile(joinPath({cliFolder, "state.json"}));
    if (bytes && !decodeAppState(*bytes, state)) appVersion = state.Version;
  }
  std::string line;
  if (json) {
    jsonObject record;
    record.str("relay", cfg.version);
    if (!appVersion.empty()) record.str("app", appVersion);
    line = asciiJSON(record);
  } else {
    line = cfg.binName + " " + cfg.version;
    if (!appVersion.empty()) line += " (" + cfg.appName + " " + appVersion + ")";
  }
  stdout->Write(line + '\n');
  return delivered(json, 0);
}

}  // namespace zorvane
