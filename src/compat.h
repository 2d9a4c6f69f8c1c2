// What differs between the systems the relay is built for, bridged in one
// place so that the rest of the platform code reads as plain POSIX. Each
// system's side is its own file: compat-linux.cc, compat-macos.cc. A stand-in
// for a call fails as the call does, -1 with errno; the others say what they give.
#pragma once

#include <sys/types.h>

#include <string>

namespace zorvane {

// The operating system's name in launch plans.
extern const char kGoos[];

// The per-user configuration folder below the home folder, and whether
// XDG_CONFIG_HOME, when set to an absolute path, names it instead.
extern const char kConfigBelowHome[];
extern const bool kHonoursXdgConfigHome;

// A local stream socket that a started program does not inherit and whose
// writes never raise SIGPIPE.
int openLocalSocket();

// send() that fails with EPIPE instead of raising SIGPIPE, on a socket from
// openLocalSocket.
ssize_t sendNoSignal(int fd, const char* data, size_t size);

// The user that the process at the other end of the socket `fd` runs as.
int peerUid(int fd, uid_t& uid);

// Whether `uid` stands for a user not mapped into this process's user
// namespace: the kernel's overflow uid, while this namespace maps no user to
// that uid (the initial one maps every uid, nobody's included). False where
// there are no user namespaces.
bool standsForUnmappedUser(uid_t uid);

// Opens the folder `folder` and gives in `alias` a short path that names it
// for as long as the returned descriptor stays open: /proc/self/fd/N on
// Linux. EINVAL where the system has no such path (no /proc, or one that is
// not this process's).
int openFolderAlias(const std::string& folder, std::string& alias);

// Waits until the standard stream `fd` is ready for `events` (POLLIN or
// POLLOUT); gives poll()'s revents, or -1 with errno. macOS's poll() answers
// POLLNVAL at once for a terminal, so macOS waits with select().
int waitReady(int fd, short events);

// A pipe whose ends a started program does not inherit.
int openPipe(int ends[2]);

// Closes every descriptor from `lowest` up, in a child about to exec, those
// above a lowered soft limit included: only system calls, no allocation.
void closeDescriptorsFrom(int lowest);

// The name of the user `uid`; "" when the system does not tell.
std::string userName(uid_t uid);

// The path the system started the process from, as it gave it (which may be
// relative); "" when it does not tell.
std::string startPath();

}  // namespace zorvane
