// The credential a client must present in its hello frame.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "expected.h"

namespace zorvane::demo {

// 32 random bytes from the system as 64 lower-case hexadecimal digits.
expected<std::string> newToken();

// Fills `out` with random bytes from the system: the kernel's pool on
// POSIX (token-posix.cc), the system's generator on Windows (token-windows.cc).
error randomBytes(std::span<unsigned char, 32> out);

// Compares in time that depends only on the length of `own`, so that a
// client cannot find the token byte by byte.
bool sameToken(std::string_view given, std::string_view own);

}  // namespace zorvane::demo
