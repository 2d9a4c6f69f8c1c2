// Windows' side of compat.h: the data folder under APPDATA, Windows' path
// rules, the module's own path, and the passage between the relay's UTF-8
// and the system's UTF-16 and error codes.
#include "compat.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "path.h"

namespace zorvane {

const char kGoos[] = "windows";
const pathStyle kHostPaths = pathStyle::windows;
const char* const kStreamNames[3] = {"standard input", "standard output", "standard error"};
const char kConfigFolderVariable[] = "APPDATA";
const char* const kConfigBelowHome = nullptr;

std::wstring toUTF16(std::string_view text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string toUTF8(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

namespace {

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
    if (i == arg.size()) {
      out.append(2 * backslashes, L'\\');
      break;
    }
    out.append(arg[i] == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

}  // namespace

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) line += (line.empty() ? L"" : L" ") + quoted(toUTF16(arg));
  return line;
}

expected<void*> startProcess(const std::wstring& program, std::wstring commandLine, unsigned long flags,
                             const std::wstring* env, const std::wstring& dir, void* const* streams,
                             const std::string& context) {
  HANDLE nul = INVALID_HANDLE_VALUE;
  if (!streams) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                        OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return systemError(::GetLastError(), "open NUL");
  }
  HANDLE handles[3] = {nul, nul, nul};
  if (streams) std::copy_n(streams, 3, handles);
  // The list of handles to inherit names each once.
  std::vector<HANDLE> inherited(handles, handles + 3);
  std::sort(inherited.begin(), inherited.end());
  inherited.erase(std::unique(inherited.begin(), inherited.end()), inherited.end());
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW start{};
  start.StartupInfo.cb = sizeof start;
  start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  start.StartupInfo.hStdInput = handles[0];
  start.StartupInfo.hStdOutput = handles[1];
  start.StartupInfo.hStdError = handles[2];
  start.lpAttributeList = list;
  PROCESS_INFORMATION started{};
  bool ok = ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                        inherited.size() * sizeof(HANDLE), nullptr, nullptr) &&
            ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                             flags | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                             env ? const_cast<wchar_t*>(env->c_str()) : nullptr, dir.empty() ? nullptr : dir.c_str(),
                             &start.StartupInfo, &started);
  DWORD err = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
  if (!ok) return systemError(err, context);
  ::CloseHandle(started.hThread);
  return started.hProcess;
}

namespace {

int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_PIPE_BUSY:
      return EBUSY;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BAD_EXE_FORMAT:
      return ENOEXEC;
    case ERROR_OPERATION_ABORTED:
      return ECANCELED;
    default:
      return EIO;
  }
}

// The system's text for `code`, without its final line break and full stop
// (a context comes before it, as strerror's does); the code when it has none.
std::string textOf(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", n);
  ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : toUTF8(text);
}

}  // namespace

error systemError(unsigned long code, const std::string& context) {
  return error::fromSystem(errnoOf(code), textOf(code), context);
}

int waitReady(int, short) {
  errno = ENOSYS;
  return -1;
}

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
