// The relay's own flags, split from the tokens it forwards to the
// application.
#pragma once

#include <string>
#include <vector>

namespace zorvane {

struct relayFlags {
  bool noLaunch = false;     // never start the application
  bool showVersion = false;  // print the version line and do nothing else
  bool json = false;         // the relay's own output is JSON
  bool help = false;         // "--help" or "-h"
  std::vector<std::string> argv;        // forwarded to the application
  std::vector<std::string> positional;  // selects the road

  // Help was asked for, or there is no command to run.
  bool isHelp() const;
  // The command help is asked about; "" for general help.
  std::string helpTopic() const;
};

// Never fails: a token the relay does not know belongs to the application,
// whose own parser judges it.
relayFlags parseRelayFlags(const std::vector<std::string>& args);

}  // namespace zorvane
