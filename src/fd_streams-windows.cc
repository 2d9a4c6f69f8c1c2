// The standard streams on Windows. Files and pipes carry bytes as they are;
// a console carries UTF-16 text, which is turned into UTF-8 and back here, so
// that the application's text shows as it is and typed text reaches it whole.
#include "fd_streams.h"

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "compat-windows.h"
#include "utf8.h"

namespace zorvane {

struct fdReader::state {
  std::atomic<int> console{-1};  // whether the descriptor is a console; -1 until asked
  std::string pending;           // text read from a console and not yet handed out
};

struct fdWriter::state {
  std::atomic<int> console{-1};  // as the reader's
  std::mutex mu;                 // guards carried
  std::string carried;           // a character begun at the end of the last write to a console
};

fdReader::fdReader(int fd, std::string name, std::shared_ptr<state> s)
    : fd_(fd), name_(std::move(name)), state_(s ? std::move(s) : std::make_shared<state>()) {}

fdWriter::fdWriter(int fd, std::string name, std::shared_ptr<state> s)
    : fd_(fd), name_(std::move(name)), state_(s ? std::move(s) : std::make_shared<state>()) {}

namespace {

// UTF-16 units per console call.
constexpr size_t kConsoleUnits = 8192;
// What a shell shows for a program that a broken pipe ended (128 + SIGPIPE).
constexpr int kBrokenPipeStatus = 141;

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Whether `fd` is a console, asked of the system at the first read or write
// alone: what a standard stream is does not change, and every frame passes
// here.
bool isConsole(int fd, std::atomic<int>& known) {
  int console = known.load(std::memory_order_relaxed);
  if (console < 0) {
    DWORD mode;
    console = ::GetConsoleMode(handleOf(fd), &mode) != 0;
    known.store(console, std::memory_order_relaxed);
  }
  return console != 0;
}

bool isHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// A line of typed text as the application wants it: "\n" ends lines, as the C
// library's text mode makes it of the console's "\r\n".
std::string typedText(std::wstring_view typed) {
  std::string text = toUTF8(typed);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
  return out;
}

}  // namespace

readResult fdReader::Read(char* buf, size_t size) {
  if (size == 0) return {};
  HANDLE h = handleOf(fd_);
  if (state_->pending.empty() && isConsole(fd_, state_->console)) {
    // A line at a time, as typed. A character beyond the first 16 bits comes
    // in two units: the second is read with the first.
    wchar_t typed[kConsoleUnits + 1];
    DWORD n = 0;
    if (!::ReadConsoleW(h, typed, kConsoleUnits, &n, nullptr))
      return {0, false, systemError(::GetLastError(), "read " + name_)};
    DWORD more = 0;
    if (n > 0 && isHighSurrogate(typed[n - 1]) && ::ReadConsoleW(h, typed + n, 1, &more, nullptr)) n += more;
    // Ctrl+Z at the start of a line ends the input, as it does for Windows' tools.
    if (n == 0 || typed[0] == L'\x1A') return {0, true, {}};
    state_->pending = typedText({typed, n});
  }
  if (!state_->pending.empty()) {
    size_t n = std::min(size, state_->pending.size());
    std::copy_n(state_->pending.data(), n, buf);
    state_->pending.erase(0, n);
    return {n, false, {}};
  }
  // Nothing read is the end, as the C library takes it, and so is a pipe
  // whose writer has gone.
  DWORD n = 0;
  if (::ReadFile(h, buf, static_cast<DWORD>(std::min(size, kMostAtOnce)), &n, nullptr)) return {n, n == 0, {}};
  DWORD err = ::GetLastError();
  if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return {0, true, {}};
  return {0, false, systemError(err, "read " + name_)};
}

namespace {

error writeConsole(HANDLE h, std::wstring_view text, const std::string& name) {
  while (!text.empty()) {
    size_t units = std::min(text.size(), kConsoleUnits);
    if (units < text.size() && isHighSurrogate(text[units - 1])) --units;
    DWORD n = 0;
    if (!::WriteConsoleW(h, text.data(), static_cast<DWORD>(units), &n, nullptr) || n == 0)
      return systemError(::GetLastError(), "write " + name);
    text.remove_prefix(n);
  }
  return {};
}

}  // namespace

error fdWriter::Write(std::string_view data) {
  HANDLE h = handleOf(fd_);
  if (isConsole(fd_, state_->console)) {
    // A character that a write cuts off waits for the rest of it; what can
    // never be one shows as U+FFFD.
    std::lock_guard<std::mutex> lock(state_->mu);
    std::string text = state_->carried + std::string(data);
    auto [whole, tail] = splitUTF8(text);
    state_->carried = std::string(tail);
    return writeConsole(h, toUTF16(whole), name_);
  }
  while (!data.empty()) {
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), static_cast<DWORD>(std::min(data.size(), kMostAtOnce)), &n, nullptr)) {
      DWORD err = ::GetLastError();
      // The reader has gone: nobody reads what follows, and the relay ends
      // quietly, failing, as any program in a pipeline does. (A pipe of
      // Windows' answers ERROR_NO_DATA; one that Wine gives a program, over a
      // POSIX pipe, ERROR_PIPE_NOT_CONNECTED.)
      if (err == ERROR_NO_DATA || err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED)
        std::_Exit(kBrokenPipeStatus);
      return systemError(err, "write " + name_);
    }
    if (n == 0) return error::fromErrno(ENOSPC, "write " + name_);
    data.remove_prefix(n);
  }
  return {};
}

error fdWriter::Close() {
  if (std::lock_guard<std::mutex> lock(state_->mu); !state_->carried.empty() && isConsole(fd_, state_->console)) {
    state_->carried.clear();
    if (error err = writeConsole(handleOf(fd_), L"\uFFFD", name_)) return err;
  }
  if (::_close(fd_) == 0 || errno == EBADF) return {};
  return error::fromErrno(errno, "close " + name_);
}

}  // namespace zorvane
