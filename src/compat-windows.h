// What Windows has and the shared code does not see: the passage between the
// relay's UTF-8 and the system's UTF-16 and error codes, starting a program,
// the connection over a pipe, and the handles that the system's calls give,
// grouped by the file that defines them. Only Windows' sources include it. Texts are UTF-8 everywhere in the relay; the system's wide
// (UTF-16) forms are made and read here alone, never through the ANSI code
// page.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compat.h"
#include "error.h"
#include "expected.h"
#include "streams.h"

namespace zorvane {

// The most one ReadFile or WriteFile moves: a DWORD's worth, kept well
// inside it.
inline constexpr size_t kMostAtOnce = size_t{1} << 30;

// A handle that closes itself; null and INVALID_HANDLE_VALUE hold none.
class ownedHandle {
 public:
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : h_(h) {}
  ~ownedHandle() { reset(); }
  ownedHandle(ownedHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }

  HANDLE get() const { return h_; }
  // Gives the handle up to the caller, who closes it.
  HANDLE release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  // Closes the handle now.
  void reset() {
    if (*this) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// utf16-windows.cc.

// `text` as UTF-16; an ill-formed byte becomes U+FFFD.
std::wstring toUTF16(std::string_view text);

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUTF8(std::wstring_view text);

// command_line-windows.cc.

// The command line from which a started program's C library splits `argv`
// back out: each argument quoted when it holds a blank or a quote, a quote
// escaped, and the backslashes before a quote doubled.
std::wstring commandLineOf(const std::vector<std::string>& argv);

// dialer-windows.cc.

// A connection over a pipe handle opened for overlapped reads and writes,
// which it owns; either end of a named pipe. Close cancels a read or write
// pending on another thread, which fails at once, and closes the handle as
// soon as none is pending, so that the other end sees the end.
std::shared_ptr<connection> pipeConnection(HANDLE handle);

// launcher-windows.cc.

// Starts `program` with `commandLine`, CreateProcess's `flags`, the
// environment block `env` (UTF-16 "NAME=value" strings; null for this
// process's own) and the working folder `dir` ("" for this process's), with
// `streams` as its standard input, output and error (inheritable handles;
// null for NUL on all three) and no other handle inherited. The process's
// handle, or why it did not start, after `context`.
expected<ownedHandle> startProcess(const std::wstring& program, std::wstring commandLine, DWORD flags,
                                   const std::wstring* env, const std::wstring& dir, const HANDLE* streams,
                                   const std::string& context);

// error-windows.cc.

// The system error `code` (GetLastError's) as an osError: "<context>: <the
// system's text>", with the errno that stands for it (EACCES for a denied
// access, ENOENT for a missing file, EPIPE for a closed pipe, ...; EIO for
// the rest), so that the shared code tests it as it tests POSIX's.
error systemError(DWORD code, const std::string& context);

}  // namespace zorvane
