// The tests' helpers that start processes and make folders and pipes, on
// Windows.
#include "test_support.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "compat-windows.h"
#include "process_facts.h"

namespace zorvane {

tempFolder::tempFolder() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = toUTF8({temp, n}) + "zorvane-test-" + std::to_string(random());
    if (::CreateDirectoryW(toUTF16(path).c_str(), nullptr)) {
      path_ = path;
      return;
    }
  }
}

tempFolder::~tempFolder() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(std::filesystem::path(toUTF16(path_)), ignored);
}

scopedEnv::scopedEnv(const char* name, const char* value) : name_(name) {
  std::wstring wide = toUTF16(name);
  if (::GetEnvironmentVariableW(wide.c_str(), nullptr, 0) != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
    old_ = environment(name);
  ::SetEnvironmentVariableW(wide.c_str(), value ? toUTF16(value).c_str() : nullptr);
}

scopedEnv::~scopedEnv() {
  ::SetEnvironmentVariableW(toUTF16(name_).c_str(), old_ ? toUTF16(*old_).c_str() : nullptr);
}

// A file that a program moves into place exists a moment before that
// program's handle for the move is closed, and that handle keeps the C
// library's readers, which do not share deletion, out: the file is there
// once it opens as they open it.
bool waitForFile(const std::string& path) {
  std::wstring wide = toUTF16(path);
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end;) {
    if (ownedHandle(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The environment is the one given: Windows' programs need SystemRoot among
// it to load some of the system's libraries, which a test passes on when it
// matters.
childProcess::childProcess(std::vector<std::string> argv, std::vector<std::string> env) {
  std::wstring block;
  for (const std::string& var : env) block += toUTF16(var) + L'\0';
  block += L'\0';
  expected<ownedHandle> started =
      startProcess(toUTF16(argv.at(0)), commandLineOf(argv), CREATE_NO_WINDOW, &block, L"", nullptr, "start " + argv[0]);
  if (!started) {
    ended_ = true;
    return;
  }
  process_ = started->release();
  pid_ = static_cast<pid_t>(::GetProcessId(process_));
}

childProcess::~childProcess() {
  if (!ended_) stop();
  ownedHandle closed(process_);
}

int childProcess::wait() {
  if (ended_ || ::WaitForSingleObject(process_, 30000) != WAIT_OBJECT_0) return -1;
  ended_ = true;
  DWORD status = 0;
  return ::GetExitCodeProcess(process_, &status) ? static_cast<int>(status) : -1;
}

// Windows has no signal to ask a program to end: it is ended.
int childProcess::stop() {
  if (ended_) return -1;
  ::TerminateProcess(process_, 1);
  ::WaitForSingleObject(process_, 30000);
  ended_ = true;
  return -1;
}

// The two ends of a named pipe of one instance, whose name no other pipe has.
std::pair<std::shared_ptr<connection>, std::shared_ptr<connection>> connectionPair() {
  static std::atomic<unsigned> made{0};
  std::wstring name = L"\\\\.\\pipe\\zorvane-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(made++);
  ownedHandle server(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr));
  if (!server) return {};
  ownedHandle client(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED, nullptr));
  if (!client) return {};
  return {pipeConnection(client.release()), pipeConnection(server.release())};
}

}  // namespace zorvane
