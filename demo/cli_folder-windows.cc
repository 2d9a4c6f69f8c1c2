// The CLI folder on Windows: made as the folders of the user's profile are,
// and claimed by holding a file of it open that no one else may open.
#include "cli_folder.h"

#include <windows.h>

#include <vector>

#include "compat-windows.h"
#include "path.h"

namespace zorvane::demo {

namespace {

error makeFolder(const std::string& path) {
  if (::CreateDirectoryW(toUTF16(path).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return {};
  return systemError(::GetLastError(), "mkdir " + path);
}

}  // namespace

// Each folder from the one below the volume down; a drive's root and a
// share are there already.
error makeFolders(const std::string& path) {
  std::string folder = cleanPath(path);
  std::vector<std::string> missing;
  for (std::string d = folder; dirOf(d) != d; d = dirOf(d)) missing.push_back(d);
  for (auto d = missing.rbegin(); d != missing.rend(); ++d)
    if (error err = makeFolder(*d)) return err;
  return {};
}

// The handle stays open, and so the claim held, for the process's life; the
// system lets go of both when it ends, however it ends.
expected<bool> claimCliFolder(const std::string& cliFolder) {
  std::string path = joinPath({cliFolder, "app.lock"});
  HANDLE lock = ::CreateFileW(toUTF16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lock != INVALID_HANDLE_VALUE) return true;
  if (::GetLastError() == ERROR_SHARING_VIOLATION) return false;
  return systemError(::GetLastError(), "lock " + path);
}

}  // namespace zorvane::demo
