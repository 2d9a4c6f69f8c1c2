// Whole files on Windows.
#include "file_reader.h"

#include <algorithm>

#include "compat-windows.h"

namespace zorvane {

namespace {

// Only a regular file is read: a folder, a device or a pipe is not one.
expected<std::string> readRegular(HANDLE file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return error::make("read " + path + ": not a regular file");
  uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return readWhole(size, [&](char* buf, size_t room) -> readResult {
    DWORD n = 0;
    if (!::ReadFile(file, buf, static_cast<DWORD>(std::min(room, kMostAtOnce)), &n, nullptr))
      return {0, false, systemError(::GetLastError(), "read " + path)};
    return {n, n == 0, {}};
  }, path);
}

}  // namespace

// Opened so that the application may replace or remove the file meanwhile;
// a folder opens too, to be refused as not a regular file rather than as a
// denied access.
expected<std::string> osFS::ReadFile(const std::string& path) const {
  ownedHandle file(::CreateFileW(toUTF16(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return systemError(::GetLastError(), "open " + path);
  return readRegular(file.get(), path);
}

}  // namespace zorvane
