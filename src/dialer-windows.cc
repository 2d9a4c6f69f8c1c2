// The named-pipe dialer of Windows, and the connection over a pipe.
#include "dialer.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "compat-windows.h"

namespace zorvane {

namespace {

// Reads and writes as overlapped transfers, each waited for to its end, so
// that Close, from another thread, can cancel one that is pending. A pipe has
// no half to shut down: Close closes the handle itself, once no transfer
// runs, so that the other end sees the end at once.
class pipeConn : public connection {
 public:
  explicit pipeConn(ownedHandle h)
      : h_(std::move(h)), readDone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        writeDone_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  readResult Read(char* buf, size_t size) override {
    if (size == 0) return {};
    for (;;) {
      DWORD n = 0;
      DWORD err = transfer(readDone_.get(), n, [&](OVERLAPPED* ov) {
        return ::ReadFile(h_.get(), buf, static_cast<DWORD>(std::min(size, kMostAtOnce)), nullptr, ov);
      });
      // The other end closing is the end of the stream; an empty message
      // from it is nothing at all.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED) return {0, true, {}};
      if (err) return {0, false, systemError(err, "read")};
      if (n > 0) return {n, false, {}};
    }
  }

  error Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD n = 0;
      DWORD err = transfer(writeDone_.get(), n, [&](OVERLAPPED* ov) {
        return ::WriteFile(h_.get(), data.data(), static_cast<DWORD>(std::min(data.size(), kMostAtOnce)), nullptr, ov);
      });
      if (err) return systemError(err, "write");
      if (n == 0) return error::fromErrno(EIO, "write: nothing was written");
      data.remove_prefix(n);
    }
    return {};
  }

  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (closed_) return;
    closed_ = true;
    if (running_)
      ::CancelIoEx(h_.get(), nullptr);
    else
      h_.reset();
  }

 private:
  // Starts a transfer with `start` and waits for its end; 0, or the system's
  // error. A Close that came after the check and before the transfer began
  // cancelled nothing: the transfer then cancels itself.
  template <typename Start>
  DWORD transfer(HANDLE done, DWORD& n, Start start) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (closed_) return ERROR_OPERATION_ABORTED;
      ++running_;
    }
    OVERLAPPED ov{};
    ov.hEvent = done;
    // One done at once is waited for as one pending: its result is there.
    DWORD err = start(&ov) ? ERROR_IO_PENDING : ::GetLastError();
    if (err == ERROR_IO_PENDING) {
      if (closed_) ::CancelIoEx(h_.get(), &ov);
      err = ::GetOverlappedResult(h_.get(), &ov, &n, TRUE) ? 0 : ::GetLastError();
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (--running_ == 0 && closed_) h_.reset();
    return err;
  }

  ownedHandle h_, readDone_, writeDone_;
  std::mutex mu_;  // guards running_ and closing the handle
  int running_ = 0;
  std::atomic<bool> closed_{false};
};

error notAPipe(const std::string& context) {
  return error::fromErrno(EINVAL, context + ": not a named pipe (\\\\.\\pipe\\NAME)");
}

// The TOKEN_USER of a process, whose SID it holds.
expected<std::vector<char>> tokenUser(HANDLE process) {
  HANDLE opened;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &opened)) return systemError(::GetLastError(), "its token");
  ownedHandle token(opened);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<char> user(std::max<DWORD>(size, sizeof(TOKEN_USER)));
  if (!::GetTokenInformation(token.get(), TokenUser, user.data(), static_cast<DWORD>(user.size()), &size))
    return systemError(::GetLastError(), "its user");
  return user;
}

PSID sidOf(std::vector<char>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// DOMAIN\name, else the SID as text.
std::string nameOf(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use))
    return toUTF8(domain) + "\\" + toUTF8(name);
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown user";
  std::string sidText = toUTF8(text);
  ::LocalFree(text);
  return sidText;
}

// Refuses a server that runs as another user: anyone may create a pipe's
// name first, and the relay hands the server a token, the user's arguments
// and standard input. SYSTEM, which can read all of that anyway, is
// accepted, as root is on POSIX; an administrator is another user like any
// other. A server whose user cannot be told is refused too, as a permission
// failure, so that the relay reports it instead of starting a second
// application.
error checkServer(HANDLE pipe, const std::string& context) {
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &pid))
    return refusedPeer(context, systemError(::GetLastError(), "the server's process").message());
  ownedHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return refusedPeer(context, systemError(::GetLastError(), "the server's user").message());
  expected<std::vector<char>> peer = tokenUser(process.get());
  expected<std::vector<char>> own = tokenUser(::GetCurrentProcess());
  if (!peer || !own) return refusedPeer(context, "the server's user, " + (peer ? own : peer).err().message());
  if (::EqualSid(sidOf(*peer), sidOf(*own)) || ::IsWellKnownSid(sidOf(*peer), WinLocalSystemSid)) return {};
  std::string name = nameOf(sidOf(*peer));
  return error::of(
      std::make_shared<servedByAnotherUser>(context + ": the endpoint is served by another user (" + name + ")", name));
}

// Only a named pipe is dialled: the address comes from a file, and must not
// make the relay open some other file or device. Windows folds "." and ".."
// in a \\.\ path and drops trailing dots and spaces before it opens
// anything, so the name after \\.\pipe\ must be one that no folding
// changes: no separator (Windows' own rule for a pipe's name), not empty, not
// ending in a dot or space, and within the 256 characters a pipe's whole
// address may have.
bool isPipeName(const std::string& address) {
  if (address.size() <= 9) return false;
  std::string prefix = address.substr(0, 9);
  for (char& c : prefix) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view name = std::string_view(address).substr(9);
  return prefix == "\\\\.\\pipe\\" && name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos &&
         name.back() != '.' && name.back() != ' ' && toUTF16(address).size() <= 256;
}

}  // namespace

std::shared_ptr<connection> pipeConnection(HANDLE handle) { return std::make_shared<pipeConn>(ownedHandle(handle)); }

// The handle is not inherited by the programs the relay starts, and the
// server may identify the relay but never act with its rights.
expected<std::shared_ptr<connection>> osDialer::Dial(const std::string& address) const {
  std::string context = "dial " + address;
  if (!isPipeName(address)) return notAPipe(context);
  HANDLE h = ::CreateFileW(toUTF16(address).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    error failed = systemError(err, context);
    if (err == ERROR_PIPE_BUSY) return error::wrap(errPipeBusy, failed.message());
    return failed;
  }
  auto conn = pipeConnection(h);
  if (::GetFileType(h) != FILE_TYPE_PIPE) return notAPipe(context);
  if (error err = checkServer(h, context)) return err;
  return conn;
}

}  // namespace zorvane
