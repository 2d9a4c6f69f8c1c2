// The inactivity timeout setting.
#pragma once

#include <chrono>
#include <string_view>

#include "clock.h"

namespace zorvane {

// What an unset or unreadable setting gives.
constexpr duration kDefaultTimeout = std::chrono::seconds(120);

// The timeout that `text` asks for: a duration such as "90s" or "1m30s",
// else a number of seconds such as "30" or "1e3", accepted only when greater
// than zero; anything else gives kDefaultTimeout. Never fails.
duration parseTimeout(std::string_view text);

}  // namespace zorvane
