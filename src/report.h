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

// For the reason of a root relay's refusal: "run <binName> as that user",
// with the command for it on `goos` when the user's name is known.
std::string runAsThatUser(const std::string& name, const std::string& goos, const std::string& binName);

}  // namespace zorvane
