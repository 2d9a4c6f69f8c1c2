// What differs between the systems the relay is built for, as the facts that
// the shared code reads. Each system's values are in its own file:
// compat-linux.cc, compat-macos.cc, compat-windows.cc, which also choose the
// system's path rules (path.h) and data folder rules (data_folder.h). What only POSIX
// systems or only Windows have is declared in compat-posix.h and
// compat-windows.h, which only their own system's sources include.
#pragma once

#include <string>

namespace zorvane {

// The operating system's name in launch plans.
extern const char kGoos[];

// The standard streams' names in what the relay reports of them, in the
// order of their numbers: /dev/stdin, ... where the system has those paths.
extern const char* const kStreamNames[3];

// The path the system started the process from, as it gave it (which may be
// relative); "" when it does not tell.
std::string startPath();

}  // namespace zorvane
