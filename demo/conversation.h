// One client's whole conversation.
#pragma once

#include <cstdint>
#include <string_view>

#include "stop_signal.h"
#include "streams.h"

namespace zorvane::demo {

// The status for a client without the right token, as sysexits' EX_NOPERM.
inline constexpr int64_t kInvalidToken = 77;

// Reads the hello frame, checks its token against `token`, answers the
// request and ends with an "exit" frame. Returns when the client is served
// or gone.
void converse(connection& conn, std::string_view token, stopSignal& stop);

}  // namespace zorvane::demo
