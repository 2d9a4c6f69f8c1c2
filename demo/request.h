// The forwarded arguments, read as the relay reads them: "--json", "--help"
// and "-h" are flags up to a "--", every other word is positional.
#pragma once

#include <string>
#include <vector>

namespace zorvane::demo {

struct request {
  bool json = false;
  bool help = false;               // help asked for, or no command given
  std::string topic;               // the command to help with; empty for all
  std::vector<std::string> words;  // the command and its arguments
};

request parseRequest(const std::vector<std::string>& argv);

}  // namespace zorvane::demo
