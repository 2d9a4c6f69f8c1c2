// For the Windows end-to-end tests: the real relay run as a process (under
// Wine), with the arguments, environment and standard streams chosen by the
// test, and everything it wrote captured. The Windows twin of
// tests/relay_process.h, with what Windows has of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace zorvane::e2e {

// Writes `bytes` to `path`, making its folder.
void writeFile(const std::string& path, const std::string& bytes);

// Where the relay's standard output goes. A pipe selects its JSON mode; NUL,
// a character device, counts as a terminal and selects its text mode. A
// broken pipe is one whose reader has gone.
enum class outputTo { pipe, null, brokenPipe };

struct invocation {
  std::string program = ZORVANE_BINARY;
  std::vector<std::string> args;
  // Set over this process's environment, NAME=value: Windows' programs need
  // some of its variables (SystemRoot) to load the system's libraries.
  std::vector<std::string> env;
  outputTo out = outputTo::pipe;
  std::optional<std::string> input;  // standard input through a pipe; else NUL
  std::chrono::seconds limit{60};    // ended after this, so a hang fails the test
};

struct outcome {
  std::string out, err;  // bytes written to standard output and error
  uint32_t status = 0;   // the whole 32 bits that Windows hands a parent
  bool timedOut = false;
};

outcome runRelay(const invocation& call);

// Waits, up to a generous bound (30 seconds), for `path` to be gone.
bool waitUntilGone(const std::string& path);

// A data folder of a test's own, and invocations of the relay that use it.
struct sandbox {
  tempFolder data;
  std::string cli = data.path() + "\\cli";

  // The relay with MUROX_CLI_USERDATA set to the data folder.
  invocation call(std::vector<std::string> args, outputTo out = outputTo::pipe) const;
};

}  // namespace zorvane::e2e
