/*
 * A one-way flag that cuts short every sleep, current or later.
 */
#include "stop_signal.h"

namespace zorvane::demo {

void stopSignal::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

bool stopSignal::sleepFor(duration d) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate also catches a stop made before the wait began.
  return !cv_.wait_for(lock, d, [&] { return stopped_; });
}

}  // namespace zorvane::demo
