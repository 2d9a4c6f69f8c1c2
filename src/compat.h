// What differs between the systems the relay is built for, bridged in one
// place so that the rest of the platform code reads as plain POSIX or plain
// Windows. Each system's side is its own file: compat-linux.cc,
// compat-macos.cc, compat-windows.cc. A stand-in for a POSIX call fails as
// the call does, -1 with errno; the others say what they give.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "expected.h"

namespace zorvane {

// Every system: compat-linux.cc, compat-macos.cc, compat-windows.cc.

// The operating system's name in launch plans.
extern const char kGoos[];

// The variable that names the per-user configuration folder when it is set
// to an absolute path ("" where none does), and the folder below the home
// folder otherwise (null where there is none: the variable alone names it).
extern const char kConfigFolderVariable[];
extern const char* const kConfigBelowHome;

// The standard streams' names in what the relay reports of them, in the
// order of their numbers: /dev/stdin, ... where the system has those paths.
extern const char* const kStreamNames[3];

// Waits until the standard stream `fd` is ready for `events` (POLLIN or
// POLLOUT); gives poll()'s revents, or -1 with errno. macOS's poll() answers
// POLLNVAL at once for a terminal, so macOS waits with select(). Windows'
// reads and writes wait by themselves: there it is never asked, and fails
// (ENOSYS).
int waitReady(int fd, short events);

// The path the system started the process from, as it gave it (which may be
// relative); "" when it does not tell.
std::string startPath();

// POSIX systems: compat-linux.cc, compat-macos.cc.

// A local stream socket that a started program does not inherit and whose
// writes never raise SIGPIPE.
int openLocalSocket();

// send() that fails with EPIPE instead of raising SIGPIPE, on a socket from
// openLocalSocket.
ssize_t sendNoSignal(int fd, const char* data, size_t size);

// The user that the process at the other end of the socket `fd` runs as.
int peerUid(int fd, uint32_t& uid);

// Whether `uid` stands for a user not mapped into this process's user
// namespace: the kernel's overflow uid, while this namespace maps no user to
// that uid (the initial one maps every uid, nobody's included). False where
// there are no user namespaces.
bool standsForUnmappedUser(uint32_t uid);

// Opens the folder `folder` and gives in `alias` a short path that names it
// for as long as the returned descriptor stays open: /proc/self/fd/N on
// Linux. EINVAL where the system has no such path (no /proc, or one that is
// not this process's).
int openFolderAlias(const std::string& folder, std::string& alias);

// A pipe whose ends a started program does not inherit.
int openPipe(int ends[2]);

// Closes every descriptor from `lowest` up, in a child about to exec, those
// above a lowered soft limit included: only system calls, no allocation.
void closeDescriptorsFrom(int lowest);

// The name of the user `uid`; "" when the system does not tell.
std::string userName(uint32_t uid);

// Windows: compat-windows.cc. Texts are UTF-8 everywhere in the relay; the
// system's wide (UTF-16) forms are made and read here alone, never through
// the ANSI code page.

// `text` as UTF-16; an ill-formed byte becomes U+FFFD.
std::wstring toUTF16(std::string_view text);

// `text` as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUTF8(std::wstring_view text);

// The command line from which a started program's C library splits `argv`
// back out: each argument quoted when it holds a blank or a quote, a quote
// escaped, and the backslashes before a quote doubled.
std::wstring commandLineOf(const std::vector<std::string>& argv);

// Starts `program` with `commandLine`, CreateProcess's `flags`, the
// environment block `env` (UTF-16 "NAME=value" strings; null for this
// process's own) and the working folder `dir` ("" for this process's), with
// `streams` as its standard input, output and error (inheritable handles;
// null for NUL on all three) and no other handle inherited. The process's
// handle, which the caller closes, or why it did not start, after `context`.
expected<void*> startProcess(const std::wstring& program, std::wstring commandLine, unsigned long flags,
                             const std::wstring* env, const std::wstring& dir, void* const* streams,
                             const std::string& context);

// The system error `code` (GetLastError's) as an osError: "<context>: <the
// system's text>", with the errno that stands for it (EACCES for a denied
// access, ENOENT for a missing file, EPIPE for a closed pipe, ...; EIO for
// the rest), so that the shared code tests it as it tests POSIX's.
error systemError(unsigned long code, const std::string& context);

}  // namespace zorvane
