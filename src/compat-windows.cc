// Windows' side of compat.h: the data folder under APPDATA, Windows' path
// rules, the standard streams' names and the module's own path.
#include "compat-windows.h"

#include "data_folder.h"
#include "path.h"

namespace zorvane {

const char kGoos[] = "windows";
const pathStyle kHostPaths = pathStyle::windows;
const dataFolderRules& kHostRules = kWindowsRules;
const char* const kStreamNames[3] = {"standard input", "standard output", "standard error"};

// The module's path, which the system gives whole; it may begin with \\?\.
std::string startPath() {
  for (DWORD size = MAX_PATH;; size *= 2) {
    std::wstring path(size, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (n == 0) return "";
    if (n < size) {
      path.resize(n);
      return toUTF8(path);
    }
  }
}

}  // namespace zorvane
