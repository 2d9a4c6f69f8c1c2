/*
 * Walks the arguments once: mode words are only counted, settings are applied and also kept as
 * given, and the first bad argument ends the walk.
 */
#include "options.h"

#include "numbers.h"

namespace zorvane::demo {

expected<options> parseOptions(const std::vector<std::string>& args) {
  constexpr std::string_view kIdleExit = "--idle-exit=";
  options o;
  int modes = 0;
  for (const std::string& arg : args) {
    std::string_view word = arg;
    if (word == "--cli-launch" || word == "--summon") {
      ++modes;
      continue;
    }
    if (word == "--command-line-off")
      o.commandLineOff = true;
    else if (!word.starts_with(kIdleExit))
      return error::make("unknown argument: " + arg);
    else if (!parseSeconds(word.substr(kIdleExit.size()), o.idleExit))
      return error::make("bad number of seconds: " + arg);
    // Only accepted settings get here.
    o.settings.push_back(arg);
  }
  // The count refuses no mode, both modes, and one mode given twice.
  if (modes != 1) return error::make("give exactly one of --cli-launch and --summon");
  return o;
}

}  // namespace zorvane::demo
