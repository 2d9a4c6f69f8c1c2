// The process's facts on Windows, from the system's wide (UTF-16) forms.
#include "process_facts.h"

#include <io.h>
#include <windows.h>

#include "compat-windows.h"
#include "executable_path.h"

// The C library's start-up expands no wildcard in the arguments it hands
// `main` either: nothing of the file system is read for arguments unused.
extern "C" int _CRT_glob;
int _CRT_glob = 0;

namespace zorvane {
namespace {

// Opens what `path` names, following links, only to ask about it; a folder
// opens too.
HANDLE openToQuery(const std::string& path) {
  return ::CreateFileW(toUTF16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The final path of the file `path` names, links resolved, in its ordinary
// form (C:\..., \\server\share\...); "" when it cannot be told.
std::string finalPath(const std::string& path) {
  ownedHandle file(openToQuery(path));
  if (!file) return "";
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(file.get(), resolved.data(), resolved.size(), FILE_NAME_NORMALIZED);
  if (n >= resolved.size()) {
    resolved.resize(n);
    n = ::GetFinalPathNameByHandleW(file.get(), resolved.data(), resolved.size(), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= resolved.size()) return "";
  resolved.resize(n);
  if (resolved.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + toUTF8(resolved.substr(8));
  if (resolved.starts_with(L"\\\\?\\")) return toUTF8(resolved.substr(4));
  return toUTF8(resolved);
}

// The C library's own split of the wide command line.
struct startupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards, startupInfo* info);

}  // namespace

// Split by the C library's rules, which the launcher's quoting follows, and
// with no wildcard expanded: Windows' programs get their arguments as typed.
std::vector<std::string> processArguments(int, char**) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  startupInfo info{0};
  std::vector<std::string> args;
  if (__wgetmainargs(&count, &wide, &env, 0, &info) != 0 || !wide) return args;
  for (int i = 1; i < count; ++i) args.push_back(toUTF8(wide[i]));
  return args;
}

// A console, or the NUL device: character devices, as the null device and
// terminals are on POSIX. A file or a pipe is not; neither is a stream that
// the process was started without.
bool isTerminal(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetFileType(h) == FILE_TYPE_CHAR;
}

std::string workingDirectory() {
  DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return "";
  std::wstring dir(size, L'\0');
  DWORD n = ::GetCurrentDirectoryW(size, dir.data());
  if (n == 0 || n >= size) return "";
  dir.resize(n);
  return toUTF8(dir);
}

std::string resolveExecutable() { return executablePath(startPath(), workingDirectory(), finalPath); }

bool pathExists(const std::string& path) {
  ownedHandle file(openToQuery(path));
  return static_cast<bool>(file);
}

// No user owns every file here as root does on POSIX: the relay never runs as
// one, and so never needs a folder's owner.
bool effectiveRoot() { return false; }

expected<fileOwner> ownerOf(const std::string& path) {
  return error::make("stat " + path + ": owners are not asked on Windows");
}

expected<std::string> homeDir(const std::function<std::string(const std::string&)>& getenv) {
  std::string home = getenv("USERPROFILE");
  if (home.empty()) return error::make("USERPROFILE is unset or empty");
  return home;
}

// The temporary folder as the system chooses it (GetTempPath): TMP, else
// TEMP, else USERPROFILE, else the Windows folder.
std::string tempDir(const std::function<std::string(const std::string&)>& getenv) {
  for (const char* name : {"TMP", "TEMP", "USERPROFILE", "SystemRoot"})
    if (std::string dir = getenv(name); !dir.empty()) return dir;
  return "C:\\Windows";
}

// Windows hands a parent the whole 32 bits of a status.
int exitStatus(int64_t code) {
  uint32_t low = static_cast<uint32_t>(code);
  return static_cast<int>(code != 0 && low == 0 ? 1 : low);
}

std::string environment(const std::string& name) {
  std::wstring wide = toUTF16(name);
  DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (n >= size) return "";
  value.resize(n);
  return toUTF8(value);
}

void setEnvironment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(toUTF16(name).c_str(), toUTF16(value).c_str());
}

}  // namespace zorvane
