// A program for the Windows tests to start, in one of two parts:
//   probe serve PIPE          serves the named pipe PIPE to one client, whom
//                             it sends "hello\n", then ends
//   probe record FILE ARGS... writes to FILE how it was started: each
//                             argument, its working folder, the value of
//                             ZORVANE_PROBE, the kind of its standard
//                             streams, and whether it has a console
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "compat-windows.h"

namespace {

using namespace zorvane;

int serve(const std::wstring& name) {
  ownedHandle pipe(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, nullptr));
  if (!pipe) return 1;
  if (!::ConnectNamedPipe(pipe.get(), nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  DWORD n;
  ::WriteFile(pipe.get(), "hello\n", 6, &n, nullptr);
  ::FlushFileBuffers(pipe.get());
  return 0;
}

const char* kindOf(DWORD stdHandle) {
  switch (::GetFileType(::GetStdHandle(stdHandle))) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "none";
  }
}

// Written beside FILE and renamed into place, so that a reader sees it whole.
int record(const std::wstring& file, int argc, wchar_t** argv) {
  std::string text;
  for (int i = 3; i < argc; ++i) text += "arg=" + toUTF8(argv[i]) + "\n";
  wchar_t cwd[MAX_PATH];
  DWORD n = ::GetCurrentDirectoryW(MAX_PATH, cwd);
  text += "cwd=" + toUTF8({cwd, n}) + "\n";
  wchar_t value[256];
  n = ::GetEnvironmentVariableW(L"ZORVANE_PROBE", value, 256);
  text += "env=" + toUTF8({value, n < 256 ? n : 0}) + "\n";
  text += std::string("stdin=") + kindOf(STD_INPUT_HANDLE) + "\nstdout=" + kindOf(STD_OUTPUT_HANDLE) +
          "\nstderr=" + kindOf(STD_ERROR_HANDLE) + "\n";
  text += std::string("console=") + (::GetConsoleWindow() || ::GetConsoleCP() ? "yes" : "no") + "\n";
  std::wstring temp = file + L".part";
  {
    ownedHandle out(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!out) return 1;
    ::WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  }
  return ::MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc >= 3 && std::wstring(argv[1]) == L"serve") return serve(argv[2]);
  if (argc >= 3 && std::wstring(argv[1]) == L"record") return record(argv[2], argc, argv);
  return 2;
}
