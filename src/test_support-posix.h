// Substitutes for the outside world that only the POSIX systems' tests use:
// test_support-posix.cc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compat-posix.h"
#include "test_support.h"

namespace zorvane {

// Whether this program runs under a user-mode emulator of another
// architecture (qemu's, as the arm64 cross-build's tests and every program
// they start do here through binfmt_misc). The emulator names the program's
// architecture as the machine (uname), the kernel its own
// (/proc/sys/kernel/arch, from Linux 6.1): tracing and the limits and filters
// that the kernel sets apply to the emulator, not to the program.
bool underEmulator();

// "PATH is missing (Debian package PACKAGE)" when `path` is not an
// executable; nothing when it is.
std::optional<std::string> missingTool(const std::string& path, const std::string& package);

// A socket listening at `path` that never accepts, its queue already full:
// an application that is alive but no longer takes clients.
class fullListener {
 public:
  explicit fullListener(const std::string& path);
  ~fullListener();
  fullListener(const fullListener&) = delete;
  fullListener& operator=(const fullListener&) = delete;
  bool full() const { return full_; }

 private:
  std::vector<int> fds_;  // the listener and the clients that fill its queue
  bool full_ = false;
};

// Makes this process, which must be root, the user `user` with a group of the
// same number and no supplementary groups; false when the system refuses.
bool becomeUser(uint32_t user);

// Moves this process into a user namespace of its own, where every user
// outside it shows as the overflow uid; false where that cannot be done.
bool enterUserNamespace();

// Moves this process into a mount namespace of its own (and a user namespace
// unless it is root) and covers /proc with an empty folder; false where that
// cannot be done.
bool hideProc();

}  // namespace zorvane
