// Facts of the running process and its user, asked of the platform once at
// start-up, and the status the process ends with. None of these fails the
// invocation: what cannot be determined comes back empty, false, or as an
// error for the caller to drop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "expected.h"

namespace zorvane {

// The command line after the program's name, in UTF-8: `argv` from its
// second element, where the system hands it over as it was given; on Windows
// the wide (UTF-16) command line, which `argv` renders in the ANSI code page.
std::vector<std::string> processArguments(int argc, char** argv);

// Whether the open file `fd` is a character device. Deliberately not a
// terminal query: the null device counts, and a closed descriptor does not.
bool isTerminal(int fd);

// PWD when it names the current directory, so that a path typed through
// symbolic links is kept; else the system's current-directory path; else "".
std::string workingDirectory();

// The process's own executable, absolute and with symbolic links resolved
// where possible; "" when the system does not tell. Call it at start-up: a
// relative path is completed against the working directory of that moment.
std::string resolveExecutable();

// Whether `path` exists, following symbolic links: false for a dangling one.
bool pathExists(const std::string& path);

// The value of the environment variable `name`; "" when it is unset.
std::string environment(const std::string& name);

// Sets the environment variable `name`, for this process and the programs
// it starts.
void setEnvironment(const std::string& name, const std::string& value);

// Whether the process's effective user is root.
bool effectiveRoot();

// The user who owns `path`, following symbolic links.
expected<fileOwner> ownerOf(const std::string& path);

// HOME; an error when it is empty.
expected<std::string> homeDir(const std::function<std::string(const std::string&)>& getenv);

// TMPDIR, or "/tmp" when it is empty.
std::string tempDir(const std::function<std::string(const std::string&)>& getenv);

// The status the process ends with when the relay's result is `code`: its
// low 8 bits, all that a parent sees of it, except that a code other than 0
// whose low 8 bits are 0 ends as 1, so that no failure reads as success.
int exitStatus(int64_t code);

}  // namespace zorvane
