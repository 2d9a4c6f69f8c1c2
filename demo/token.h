// The credential a client must present in its hello frame.
#pragma once

#include <string>
#include <string_view>

#include "expected.h"

namespace zorvane::demo {

// 32 random bytes from the kernel as 64 lower-case hexadecimal digits.
expected<std::string> newToken();

// Compares in time that depends only on the length of `own`, so that a
// client cannot find the token byte by byte.
bool sameToken(std::string_view given, std::string_view own);

}  // namespace zorvane::demo
