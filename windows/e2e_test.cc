// The Windows relay end to end: zorvane.exe run as a process, its standard
// streams on pipes or NUL, against the Windows demo application.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "json_writer.h"
#include "test_support.h"

namespace zorvane {
namespace {

// Where the relay's standard output goes: a pipe (JSON mode), NUL (a
// terminal, so text mode), or a pipe whose reader has gone.
enum class outputTo { pipe, nul, closedPipe };

struct invocation {
  std::vector<std::string> args;
  std::vector<std::string> env;  // added to this process's environment, NAME=value
  std::optional<std::string> input;  // standard input through a pipe; else NUL
  outputTo out = outputTo::pipe;
};

struct outcome {
  std::string out, err;
  uint32_t status = 0;
};

// This process's environment with `more` set over it, as a block.
std::wstring environmentWith(const std::vector<std::string>& more) {
  std::vector<std::wstring> vars;
  wchar_t* all = ::GetEnvironmentStringsW();
  for (const wchar_t* v = all; *v; v += wcslen(v) + 1) vars.emplace_back(v);
  ::FreeEnvironmentStringsW(all);
  for (const std::string& m : more) {
    std::wstring var = toUTF16(m), name = var.substr(0, var.find(L'=') + 1);
    std::erase_if(vars, [&](const std::wstring& v) { return _wcsnicmp(v.c_str(), name.c_str(), name.size()) == 0; });
    vars.push_back(var);
  }
  std::wstring block;
  for (const std::wstring& v : vars) block += v + L'\0';
  return block;
}

// A pipe whose end for the relay is inheritable and the test's is not.
struct pipeEnds {
  HANDLE ours = nullptr, theirs = nullptr;
  explicit pipeEnds(bool theyWrite) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read, write;
    EXPECT_TRUE(::CreatePipe(&read, &write, &inherit, 0));
    ours = theyWrite ? read : write;
    theirs = theyWrite ? write : read;
    ::SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  }
  ~pipeEnds() {
    if (ours) ::CloseHandle(ours);
    if (theirs) ::CloseHandle(theirs);
  }
};

std::string readAll(HANDLE h) {
  std::string got;
  char buf[65536];
  DWORD n;
  while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  return got;
}

// Runs the relay with the standard streams and environment of `call`, and
// waits for it (a minute at most: a hang fails the test).
outcome runRelay(const invocation& call) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
  pipeEnds in(false), out(true), err(true);
  if (call.out == outputTo::closedPipe) {
    ::CloseHandle(out.ours);
    out.ours = nullptr;
  }
  HANDLE streams[] = {call.input ? in.theirs : nul, call.out == outputTo::nul ? nul : out.theirs, err.theirs};
  std::vector<std::string> argv = {ZORVANE_BINARY};
  argv.insert(argv.end(), call.args.begin(), call.args.end());
  std::wstring env = environmentWith(call.env);
  expected<ownedHandle> started =
      startProcess(toUTF16(ZORVANE_BINARY), commandLineOf(argv), CREATE_NO_WINDOW, &env, L"", streams, "start");
  ::CloseHandle(nul);
  ::CloseHandle(in.theirs), in.theirs = nullptr;
  ::CloseHandle(out.theirs), out.theirs = nullptr;
  ::CloseHandle(err.theirs), err.theirs = nullptr;
  outcome result;
  if (!started) {
    ADD_FAILURE() << started.err().message();
    return result;
  }
  std::thread feeder([&] {
    DWORD n;
    if (call.input && !call.input->empty()) ::WriteFile(in.ours, call.input->data(), call.input->size(), &n, nullptr);
    ::CloseHandle(in.ours), in.ours = nullptr;
  });
  std::thread errors([&] { result.err = readAll(err.ours); });
  if (out.ours) result.out = readAll(out.ours);
  errors.join();
  feeder.join();
  HANDLE process = started->get();
  if (::WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 1);
    ADD_FAILURE() << "the relay hung";
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  result.status = status;
  return result;
}

// Writes `bytes` to `path`, making its folder.
void writeFile(const std::string& path, const std::string& bytes) {
  ::CreateDirectoryW(toUTF16(path.substr(0, path.rfind('\\'))).c_str(), nullptr);
  HANDLE file = ::CreateFileW(toUTF16(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n;
  ::WriteFile(file, bytes.data(), bytes.size(), &n, nullptr);
  ::CloseHandle(file);
}

// Waits, up to a generous bound (30 seconds), for `path` to be gone.
bool waitUntilGone(const std::string& path) {
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    if (::GetFileAttributesW(toUTF16(path).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  return false;
}

struct WindowsRelayTest : testing::Test {
  tempFolder data;
  std::string userdata = "MUROX_CLI_USERDATA=" + data.path();

  outcome relay(std::vector<std::string> args, outputTo out = outputTo::pipe,
                std::optional<std::string> input = std::nullopt) {
    return runRelay({std::move(args), {userdata}, std::move(input), out});
  }
};

// The application is started as the relay finds it where it ships: the demo,
// two folders above the relay, by the default plan.
TEST_F(WindowsRelayTest, TheDemoRoadStartsTheApplicationByTheDefaultPlan) {
  outcome hello = relay({"echo", "Hello", "from", "Zorvane"});
  EXPECT_EQ(hello.out, "Hello from Zorvane\n");
  EXPECT_EQ(hello.err, "");
  EXPECT_EQ(hello.status, 0u);
  std::string state = readFile(data.path() + "\\cli\\state.json");
  EXPECT_NE(state.find("\"enabled\":true"), std::string::npos) << state;

  // Everything else against the one that now runs.
  outcome echo = relay({"echo", "\xC3\xBCn\xC3\xAF", "a b", "q\"x"});
  EXPECT_EQ(echo.out, "\xC3\xBCn\xC3\xAF a b q\"x\n");
  outcome upper = relay({"upper"}, outputTo::pipe, "some text\r\n\xC3\xA9");
  EXPECT_EQ(upper.out, "SOME TEXT\r\n\xC3\xA9");
  EXPECT_EQ(upper.status, 0u);
  for (auto [code, status] : {std::pair<const char*, uint32_t>{"4", 4}, {"300", 300}, {"-1", 0xFFFFFFFF},
                              {"4294967296", 1}, {"0", 0}}) {
    outcome failed = relay({"fail", code, "no such entry"});
    EXPECT_EQ(failed.status, status) << code;
    EXPECT_EQ(failed.err, "no such entry\n") << code;
  }
  outcome version = relay({"--version"});
  EXPECT_EQ(version.out, "{\"relay\":\"" ZORVANE_VERSION "\",\"app\":\"" ZORVANE_VERSION "-demo\"}\n");

  // A reader that has gone ends the relay quietly, failing.
  outcome broken = relay({"stream", "1000000"}, outputTo::closedPipe);
  EXPECT_EQ(broken.status, 141u);
  EXPECT_EQ(broken.err, "");

  outcome stop = relay({"stop"});
  EXPECT_EQ(stop.out, "The demo application stops.\n");
  EXPECT_TRUE(waitUntilGone(data.path() + "\\cli\\endpoint.json"));
}

TEST_F(WindowsRelayTest, ReportsAreJSONUnlessOutputIsAConsoleOrNul) {
  outcome json = relay({"--no-launch", "search", "x"});
  EXPECT_EQ(json.err, kNotRunning.json);
  EXPECT_EQ(json.status, 3u);
  outcome text = relay({"--no-launch", "search", "x"}, outputTo::nul);
  EXPECT_EQ(text.err, kNotRunning.text);
  EXPECT_EQ(text.status, 3u);
}

TEST_F(WindowsRelayTest, VersionAndHelpWithoutTheApplication) {
  outcome version = relay({"--version"}, outputTo::nul);
  EXPECT_EQ(version.status, 0u);
  writeFile(data.path() + "\\cli\\help.txt", "general help\n");
  outcome help = relay({"help"});
  EXPECT_EQ(help.out, "{\"help\":\"general help\"}\n");
  EXPECT_EQ(help.status, 0u);
}

// An endpoint whose pipe name climbs out of the pipe folder, as another user
// who can write endpoint.json would make it: the relay says the application
// is not running and never opens the file, which anyone may still open with
// no sharing.
TEST_F(WindowsRelayTest, AnEndpointOutsideThePipeFolderIsNotOpened) {
  std::string file = data.path() + "\\victim", slashed = file;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  writeFile(file, "mine\n");
  for (const std::string& pipe : {"\\\\.\\pipe\\..\\" + file, "//./PIPE/../" + slashed, "\\\\.\\pipe\\x\\..\\..\\" + file,
                                  std::string("\\\\.\\pipe\\..\\NUL")}) {
    writeFile(data.path() + "\\cli\\endpoint.json", jsonObject().str("pipe", pipe).str("token", "t").text());
    outcome r = relay({"--no-launch", "echo", "x"});
    EXPECT_EQ(r.err, kNotRunning.json) << pipe;
    EXPECT_EQ(r.status, 3u) << pipe;
    HANDLE alone = ::CreateFileW(toUTF16(file).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    EXPECT_NE(alone, INVALID_HANDLE_VALUE) << pipe;
    ::CloseHandle(alone);
  }
  EXPECT_EQ(readFile(file), "mine\n");
}

}  // namespace
}  // namespace zorvane
