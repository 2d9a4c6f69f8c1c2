// Files that readers see either whole or not at all, and their removal
// (atomic_file-posix.cc, atomic_file-windows.cc).
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace zorvane::demo {

// Writes `data` to a temporary file beside `path` and renames it over
// `path`; the file is readable by its owner only (0600).
error writeFileAtomic(const std::string& path, std::string_view data);

// Removes the file `path`, if it is there.
void removeFile(const std::string& path);

}  // namespace zorvane::demo
