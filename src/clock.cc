/*
 * Passes time, sleep and wait calls to the standard library; the wait has no predicate, so early
 * wakes reach the caller.
 */
#include "clock.h"

#include <thread>

namespace zorvane {

timePoint realClock::Now() const { return std::chrono::steady_clock::now(); }

void realClock::Sleep(duration d) const { std::this_thread::sleep_for(d); }

void realClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          timePoint deadline) const {
  cv.wait_until(lock, deadline);
}

}  // namespace zorvane
