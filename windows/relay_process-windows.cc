/*
 * Runs a program with pipes or NUL as its standard streams and gathers its output, errors and exit
 * status. runRelay builds the environment and pipes, starts the child, then drops its own copies
 * of the child's ends. From there one thread feeds input, one reads errors and one enforces the
 * time limit, while the caller's thread reads output. All three are joined before the result is
 * returned, since they use its locals.
 */
#include "relay_process-windows.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "compat-windows.h"

namespace zorvane::e2e {

namespace {

// This process's environment with `more` set over it, as a block.
std::wstring environmentWith(const std::vector<std::string>& more) {
  std::vector<std::wstring> vars;
  wchar_t* all = ::GetEnvironmentStringsW();
  for (const wchar_t* v = all; *v; v += wcslen(v) + 1) vars.emplace_back(v);
  ::FreeEnvironmentStringsW(all);
  for (const std::string& m : more) {
    // The name keeps its "=", so setting "AB=1" removes "ab=0" but leaves "ABC=2". An entry must
    // contain "=": without one the name is empty and matches every variable.
    std::wstring var = toUTF16(m), name = var.substr(0, var.find(L'=') + 1);
    std::erase_if(vars, [&](const std::wstring& v) { return _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0; });
    vars.push_back(var);
  }
  std::wstring block;
  // Each variable ends in a null, and the string's own terminator adds the second one that closes
  // the block.
  for (const std::wstring& v : vars) block += v + L'\0';
  return block;
}

// A pipe whose end for the relay is inheritable and the test's is not.
struct pipeEnds {
  ownedHandle ours, theirs;
  explicit pipeEnds(bool theyWrite) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read, write;
    EXPECT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
    ours = ownedHandle(theyWrite ? read : write);
    theirs = ownedHandle(theyWrite ? write : read);
    ::SetHandleInformation(ours.get(), HANDLE_FLAG_INHERIT, 0);
  }
};

std::string readAll(HANDLE h) {
  std::string got;
  char buf[65536];
  DWORD n;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  return got;
}

}  // namespace

// Only the last folder is made, so its parent must exist; an existing file is replaced.
void writeFile(const std::string& path, const std::string& bytes) {
  ::CreateDirectoryW(toUTF16(path.substr(0, path.rfind('\\'))).c_str(), nullptr);
  ownedHandle file(::CreateFileW(toUTF16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD n;
  ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

// The relay's ends of its pipes are closed as soon as it has them, so that
// the test's reads end with its writes.
outcome runRelay(const invocation& call) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  ownedHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));
  pipeEnds in(false), out(true), err(true);
  // Closed before the start, so even the relay's first write finds no reader.
  if (call.out == outputTo::brokenPipe) out.ours.reset();
  HANDLE streams[] = {call.input ? in.theirs.get() : nul.get(),
                      call.out == outputTo::null ? nul.get() : out.theirs.get(), err.theirs.get()};
  std::vector<std::string> argv = {call.program};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::wstring env = environmentWith(call.env);
  expected<ownedHandle> started =
      startProcess(toUTF16(call.program), commandLineOf(argv), CREATE_NO_WINDOW, &env, L"", streams, "start");
  nul.reset();
  in.theirs.reset();
  out.theirs.reset();
  err.theirs.reset();
  outcome result;
  if (!started) {
    ADD_FAILURE() << started.err().message();
    return result;
  }
  HANDLE process = started->get();
  // A relay that hangs is ended at the limit, which ends the reads too.
  std::thread watchdog([&] {
    if (::WaitForSingleObject(process, static_cast<DWORD>(std::chrono::milliseconds(call.limit).count())) ==
        WAIT_OBJECT_0)
      return;
    result.timedOut = true;
    ::TerminateProcess(process, 1);
  });
  // Input has its own thread because a large write can block until the relay reads, while the
  // relay may itself be waiting for its output to be read. Closing our end is what gives the relay
  // end of input.
  std::thread feeder([&] {
    DWORD n;
    if (call.input && !call.input->empty())
      ::WriteFile(in.ours.get(), call.input->data(), static_cast<DWORD>(call.input->size()), &n, nullptr);
    in.ours.reset();
  });
  // Read alongside standard output: a relay blocked on a full error pipe would never close its
  // output.
  std::thread errors([&] { result.err = readAll(err.ours.get()); });
  if (out.ours) result.out = readAll(out.ours.get());
  errors.join();
  feeder.join();
  // Joined before timedOut is read and the exit code fetched; within the limit, this means the
  // process has ended and its code is final.
  watchdog.join();
  if (result.timedOut) ADD_FAILURE() << "the relay hung";
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  result.status = status;
  return result;
}

bool waitUntilGone(const std::string& path) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (::GetFileAttributesW(toUTF16(path).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return false;
}

invocation sandbox::call(std::vector<std::string> args, outputTo out) const {
  invocation c;
  c.args = std::move(args);
  c.env = {"MUROX_CLI_USERDATA=" + data.path()};
  c.out = out;
  return c;
}

}  // namespace zorvane::e2e
