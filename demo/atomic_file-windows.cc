// Files that readers see whole, on Windows: a file beside the target,
// renamed over it. The CLI folder is the user's, in a profile that is
// private to them: the files take its access rules.
#include "atomic_file.h"

#include <windows.h>

#include "compat-windows.h"

namespace zorvane::demo {

error writeFileAtomic(const std::string& path, std::string_view data) {
  // One writer per CLI folder (it is locked), so a fixed name cannot clash;
  // one left over by a crash is simply overwritten.
  std::string temp = path + ".tmp";
  std::wstring wideTemp = toUTF16(temp);
  HANDLE file = ::CreateFileW(wideTemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return systemError(::GetLastError(), "open " + temp);
  error err;
  for (std::string_view rest = data; !rest.empty() && !err;) {
    DWORD n = 0;
    if (!::WriteFile(file, rest.data(), static_cast<DWORD>(rest.size()), &n, nullptr))
      err = systemError(::GetLastError(), "write " + temp);
    rest.remove_prefix(n);
  }
  if (!::CloseHandle(file) && !err) err = systemError(::GetLastError(), "close " + temp);
  // A reader holds the file open only for a moment, and lets it be replaced.
  if (!err && !::MoveFileExW(wideTemp.c_str(), toUTF16(path).c_str(), MOVEFILE_REPLACE_EXISTING))
    err = systemError(::GetLastError(), "rename " + temp);
  if (err) ::DeleteFileW(wideTemp.c_str());
  return err;
}

void removeFile(const std::string& path) { ::DeleteFileW(toUTF16(path).c_str()); }

}  // namespace zorvane::demo
