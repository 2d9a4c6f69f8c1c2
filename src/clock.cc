#include "clock.h"

#include <thread>

namespace zorvane {

timePoint realClock::Now() const { return std::chrono::steady_clock::now(); }

void realClock::Sleep(duration d) const { std::this_thread::sleep_for(d); }

}  // namespace zorvane
