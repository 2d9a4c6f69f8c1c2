// Serving on Windows: a named pipe whose name no one can guess, its first
// instance made so that no one can have made it before, open to this user
// and SYSTEM alone and to no client over the network; an instance waits for
// the next client while the others are served. Ctrl+C and Ctrl+Break of a
// console, and the stop command, end it.
#include "server.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <vector>

#include "compat-windows.h"
#include "endpoint_publisher.h"
#include "token.h"

namespace zorvane::demo {

namespace {

// Set by a termination request; lives as long as the process, since a
// client thread may ask for the stop at any time.
HANDLE stopEvent = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  ::SetEvent(stopEvent);
  return TRUE;
}

// Milliseconds to wait, rounded up so that a wake-up is never early.
DWORD waitTimeout(duration left) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<int64_t>(ms, INFINITE - 1));
}

// The access rules of the pipe: all of it to this user and SYSTEM, nothing
// to anyone else.
expected<std::vector<char>> userOnlySecurity() {
  HANDLE opened;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &opened)) return systemError(::GetLastError(), "token");
  ownedHandle token(opened);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  bool ok = ::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size);
  wchar_t* sid = nullptr;
  if (!ok || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid))
    return systemError(::GetLastError(), "the user's SID");
  std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + std::wstring(sid) + L")";
  ::LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG length = 0;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, &length))
    return systemError(::GetLastError(), "the pipe's access rules");
  std::vector<char> copy(static_cast<char*>(descriptor), static_cast<char*>(descriptor) + length);
  ::LocalFree(descriptor);
  return copy;
}

}  // namespace

struct server::listener {
  std::wstring name;
  SECURITY_ATTRIBUTES security;
  HANDLE instance;  // the one that waits for the next client

  HANDLE newInstance(bool first) {
    return ::CreateNamedPipeW(name.c_str(),
                              PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                              PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              PIPE_UNLIMITED_INSTANCES, 65536, 65536, 0, &security);
  }
};

expected<std::unique_ptr<server>> server::open(duration idleExit) {
  stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) return systemError(::GetLastError(), "event");
  ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  return std::unique_ptr<server>(new server(idleExit, reinterpret_cast<intptr_t>(stopEvent)));
}

server::~server() = default;

// endpoint.json goes before the pipe, so that it never names a pipe that is
// gone.
error server::serve(const std::string& cliFolder, const std::string& token) {
  if (token.empty()) return serveClients(nullptr, token);
  expected<std::string> unique = newToken();
  if (!unique) return unique.err();
  expected<std::vector<char>> security = userOnlySecurity();
  if (!security) return security.err();
  std::string name = "\\\\.\\pipe\\Zorvane-" + *unique;
  listener pipe{toUTF16(name), {sizeof(SECURITY_ATTRIBUTES), security->data(), FALSE}, nullptr};
  pipe.instance = pipe.newInstance(true);
  if (pipe.instance == INVALID_HANDLE_VALUE) return systemError(::GetLastError(), "listen " + name);
  error err;
  if (expected<std::unique_ptr<endpointPublisher>> endpoint = endpointPublisher::open(cliFolder, name, token))
    err = serveClients(&pipe, token);
  else
    err = endpoint.err();
  ::CloseHandle(pipe.instance);
  return err;
}

error server::serveClients(listener* l, const std::string& token) {
  ownedHandle wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ownedHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!wake || !connected) return systemError(::GetLastError(), "event");
  wake_ = reinterpret_cast<intptr_t>(wake.get());
  OVERLAPPED ov{};
  bool waitingForClient = false;
  error err;
  auto idleSince = std::chrono::steady_clock::now();
  while (!err) {
    if (reap() && clients_.empty()) idleSince = std::chrono::steady_clock::now();
    DWORD timeout = INFINITE;
    if (clients_.empty()) {
      duration left = idleExit_ - (std::chrono::steady_clock::now() - idleSince);
      if (left <= duration::zero()) break;
      timeout = waitTimeout(left);
    }
    if (l && !waitingForClient) {
      ov = OVERLAPPED{};
      ov.hEvent = connected.get();
      ::ResetEvent(connected.get());
      // A client that came before the wait began is connected already.
      if (::ConnectNamedPipe(l->instance, &ov) || ::GetLastError() == ERROR_PIPE_CONNECTED)
        ::SetEvent(connected.get());
      else if (::GetLastError() != ERROR_IO_PENDING)
        err = systemError(::GetLastError(), "connect");
      waitingForClient = !err;
    }
    HANDLE events[] = {reinterpret_cast<HANDLE>(terminated_), wake.get(), connected.get()};
    DWORD woken = ::WaitForMultipleObjects(l ? 3 : 2, events, FALSE, timeout);
    if (woken == WAIT_FAILED) err = systemError(::GetLastError(), "wait");
    if (woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) break;
    if (woken != WAIT_OBJECT_0 + 2) continue;
    waitingForClient = false;
    DWORD n;
    if (!::GetOverlappedResult(l->instance, &ov, &n, FALSE) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
      ::DisconnectNamedPipe(l->instance);  // a client that gave up: the instance waits again
      continue;
    }
    // The next client's instance is made before this one is served.
    HANDLE client = l->instance;
    l->instance = l->newInstance(false);
    start(pipeConnection(client), token);
    if (l->instance == INVALID_HANDLE_VALUE) err = systemError(::GetLastError(), "listen");
  }
  if (waitingForClient) {
    DWORD n;
    ::CancelIoEx(l->instance, &ov);
    ::GetOverlappedResult(l->instance, &ov, &n, TRUE);
  }
  stopAll();
  return err;
}

void server::wakeUp(intptr_t wake) { ::SetEvent(reinterpret_cast<HANDLE>(wake)); }

void requestStop() { ::SetEvent(stopEvent); }

}  // namespace zorvane::demo
