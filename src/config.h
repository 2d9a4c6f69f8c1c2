// The relay's fixed identity and the plain values that travel between units.
#pragma once

#include <cstdint>
#include <cstdio>  // so that the stdin/stdout/stderr fields expand alike everywhere
#include <string>
#include <vector>

namespace zorvane {

struct config {
  std::string appName;      // the application's display name
  std::string dataDirName;  // the data folder's name in the configuration directory
  std::string binName;      // the command users type
  std::string version;      // the relay's own version
  std::string summonFlag;   // what a summoned application receives; empty turns summon off
};

// Which standard streams are terminals.
struct ttyState {
  bool stdin = false;
  bool stdout = false;
  bool stderr = false;
};

// A launch plan: a program and its arguments.
struct launchCmd {
  std::string Exe;
  std::vector<std::string> Args;
  bool operator==(const launchCmd&) const = default;
};

// The user who owns a file; `name` is empty when the system does not tell.
struct fileOwner {
  uint32_t uid = 0;
  std::string name;
};

}  // namespace zorvane
