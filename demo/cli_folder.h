// The CLI folder that the application keeps for the relay.
#pragma once

#include <string>

#include "expected.h"

namespace zorvane::demo {

// Creates the folder and any missing folder above it, each private to the
// user: 0700 on POSIX (cli_folder-posix.cc); on Windows as the folders of the
// user's profile are (cli_folder-windows.cc).
error makeFolders(const std::string& path);

// True when this process now serves the CLI folder; false when another
// instance does. The claim lasts until the process ends.
expected<bool> claimCliFolder(const std::string& cliFolder);

}  // namespace zorvane::demo
