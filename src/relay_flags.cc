#include "relay_flags.h"

#include <string_view>

namespace zorvane {

bool relayFlags::isHelp() const { return help || positional.empty() || positional[0] == "help"; }

std::string relayFlags::helpTopic() const {
  if (!positional.empty() && positional[0] == "help") return positional.size() > 1 ? positional[1] : "";
  if (help && !positional.empty()) return positional[0];
  return "";
}

relayFlags parseRelayFlags(const std::vector<std::string>& args) {
  relayFlags f;
  bool afterSeparator = false;
  for (const std::string& arg : args) {
    // Only whole tokens are flags: no abbreviations, attached values or
    // bundled short flags, so nothing the application might mean is taken.
    // After "--" nothing is a flag, not even a second "--".
    std::string_view flag = afterSeparator ? std::string_view() : std::string_view(arg);
    if (flag == "--no-launch") {
      f.noLaunch = true;
    } else if (flag == "--version") {
      f.showVersion = true;
    } else if (flag == "--json") {
      // Forwarded as well: the application answers in JSON too.
      f.json = true;
      f.argv.push_back(arg);
    } else if (flag == "--help" || flag == "-h") {
      // Forwarded as well: the application gives the help when it can.
      f.help = true;
      f.argv.push_back(arg);
    } else {
      afterSeparator = afterSeparator || flag == "--";
      f.argv.push_back(arg);
      f.positional.push_back(arg);
    }
  }
  return f;
}

}  // namespace zorvane
