// What POSIX systems have and the shared code does not see, bridged between
// Linux and macOS where they differ (compat-linux.cc and compat-macos.cc each
// define that part), and what the POSIX sources share among themselves,
// grouped by the file that defines it. Only POSIX sources include it. A
// stand-in for a POSIX call fails as the call does, -1 with errno; the
// others say what they give.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compat.h"
#include "streams.h"

namespace zorvane {

// compat-linux.cc, compat-macos.cc.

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

// Waits until the standard stream `fd` is ready for `events` (POLLIN or
// POLLOUT); gives poll()'s revents, or -1 with errno. macOS's poll() answers
// POLLNVAL at once for a terminal, so macOS waits with select().
int waitReady(int fd, short events);

// dialer-posix.cc.

// A connection over a connected stream socket, which it owns. Writes never
// raise SIGPIPE; Close shuts the socket down, so that a read or write pending
// on another thread fails at once, and the descriptor itself is released
// with the last reference.
std::shared_ptr<connection> socketConnection(int fd);

// launcher-posix.cc.

// A null-terminated array over `texts`, for an exec call; `texts` must
// outlive it.
std::vector<char*> cArray(std::vector<std::string>& texts);

}  // namespace zorvane
