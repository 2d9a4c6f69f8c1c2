// The relay's own failure reports.
#pragma once

#include <cstdint>
#include <string>

namespace zorvane {

// One report of the catalogue: exit status, upper-case code, and texts.
struct relayError {
  int64_t exit = 0;
  std::string code;
  std::string message;
  std::string hint;
  std::string reason;  // technical detail; empty for most reports
};

// A report with these fields and no reason.
relayError relayErr(int64_t exit, std::string code, std::string message, std::string hint);

}  // namespace zorvane
