// Starting programs on Windows: the application, detached from the relay,
// and the tests' programs, each with the standard streams it is given and no
// other handle of the starter's.
#include "launcher.h"

#include <algorithm>
#include <vector>

#include "compat-windows.h"
#include "launch_plan.h"
#include "process_facts.h"

namespace zorvane {

expected<ownedHandle> startProcess(const std::wstring& program, std::wstring commandLine, DWORD flags,
                                   const std::wstring* env, const std::wstring& dir, const HANDLE* streams,
                                   const std::string& context) {
  ownedHandle nul;
  if (!streams) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    nul = ownedHandle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nul) return systemError(::GetLastError(), "open NUL");
  }
  HANDLE handles[3] = {nul.get(), nul.get(), nul.get()};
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
  if (!ok) return systemError(err, context);
  ownedHandle unneeded(started.hThread);
  return ownedHandle(started.hProcess);
}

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
  expected<ownedHandle> started =
      startProcess(*program, commandLine, kDetached | CREATE_BREAKAWAY_FROM_JOB, nullptr, dir, nullptr, context);
  // A job that lets nothing leave it refuses the breakaway: the program then
  // starts inside it.
  if (!started && started.err().as<osError>()->errnum == EACCES)
    started = startProcess(*program, commandLine, kDetached, nullptr, dir, nullptr, context);
  return started ? error() : started.err();
}

}  // namespace zorvane
