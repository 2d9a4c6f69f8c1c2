// Starting the application on Windows, detached from the relay.
#include "launcher.h"

#include <windows.h>

#include <vector>

#include "compat.h"
#include "launch_plan.h"
#include "process_facts.h"

namespace zorvane {

namespace {

bool isFile(const std::wstring& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program to start: itself when it names a folder or a drive, else the
// first that exists in a folder of PATH, with ".exe" after a name that has
// no extension. The working folder is never searched, as a shell would:
// whoever can write there could choose what the relay starts.
expected<std::wstring> findProgram(const std::string& program) {
  std::wstring name = toUTF16(program);
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  std::vector<std::wstring> names = {name};
  if (name.find(L'.') == std::wstring::npos) names.push_back(name + L".exe");
  std::wstring path = toUTF16(environment("PATH"));
  for (size_t start = 0; start < path.size();) {
    size_t end = std::min(path.find(L';', start), path.size());
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    for (const std::wstring& n : names)
      if (std::wstring candidate = folder + L"\\" + n; isFile(candidate)) return candidate;
  }
  return systemError(ERROR_FILE_NOT_FOUND, "start " + program);
}

}  // namespace

// The program starts with no console (none of the relay's, and no window of
// its own), in a process group of its own, outside the relay's job where the
// job allows it, with NUL as its standard streams and no other handle of the
// relay's: the list of inherited handles holds NUL alone.
error osLauncher::Launch(const launchCmd& plan) const {
  processDesc p = buildLaunch(plan, [] { return homeDir(environment); }, [] { return tempDir(environment); });
  expected<std::wstring> program = findProgram(p.program);
  if (!program) return program.err();
  std::vector<std::string> argv = {p.program};
  argv.insert(argv.end(), p.args.begin(), p.args.end());
  std::wstring commandLine = commandLineOf(argv), dir = toUTF16(p.dir);
  std::string context = "start " + p.program;
  constexpr DWORD kDetached = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  expected<void*> started =
      startProcess(*program, commandLine, kDetached | CREATE_BREAKAWAY_FROM_JOB, nullptr, dir, nullptr, context);
  // A job that lets nothing leave it refuses the breakaway: the program then
  // starts inside it.
  if (!started && started.err().as<osError>()->errnum == EACCES)
    started = startProcess(*program, commandLine, kDetached, nullptr, dir, nullptr, context);
  if (!started) return started.err();
  ::CloseHandle(*started);
  return {};
}

}  // namespace zorvane
