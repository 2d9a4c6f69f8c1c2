// The application's commands: one table serves the requests and writes the
// help files, so that the two can never disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "channel.h"
#include "request.h"

namespace zorvane::demo {

struct command {
  std::string_view name;
  std::string_view usage;    // the arguments that follow the name
  std::string_view summary;  // one line
  std::string_view details;  // more lines for its own help; may be empty
  // The exit status, or none when the arguments do not fit the usage.
  std::optional<int64_t> (*run)(channel& c, const request& r);
};

std::span<const command> commands();

// The command of that name, or null.
const command* findCommand(std::string_view name);

// Serves one request from the forwarded arguments; returns its exit status.
int64_t answer(channel& c, const std::vector<std::string>& argv);

}  // namespace zorvane::demo
