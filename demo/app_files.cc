/*
 * Builds the launch state as one line of JSON and writes it into the CLI folder behind the two
 * help texts, giving up at the first write that fails.
 */
#include "app_files.h"

#include "atomic_file.h"
#include "help.h"
#include "identity.h"
#include "json_writer.h"
#include "path.h"

namespace zorvane::demo {

std::string stateJSON(bool enabled, const std::string& exe, const std::vector<std::string>& settings) {
  // With settings {"--idle-exit=60"} the list becomes "--cli-launch", "--idle-exit=60": the fixed
  // argument stays first.
  std::vector<std::string> args = {"--cli-launch"};
  args.insert(args.end(), settings.begin(), settings.end());
  return jsonObject()
             .boolean("enabled", enabled)
             .str("version", kVersion)
             .object("launch", jsonObject().str("exe", exe).strings("args", args))
             .text() + "\n";
}

error publishAppFiles(const std::string& cliFolder, bool enabled, const std::string& exe,
                      const std::vector<std::string>& settings) {
  // Help first: a relay that finds the state may already want it.
  if (error err = writeFileAtomic(joinPath({cliFolder, "help.txt"}), generalHelp())) return err;
  if (error err = writeFileAtomic(joinPath({cliFolder, "help.json"}), helpJSON())) return err;
  // Coming last, this write is skipped when a help file fails, and a state.json from an earlier
  // run then stays as it was.
  return writeFileAtomic(joinPath({cliFolder, "state.json"}), stateJSON(enabled, exe, settings));
}

}  // namespace zorvane::demo
