// Time for the retry and poll loops.
#pragma once

#include <chrono>

namespace zorvane {

using duration = std::chrono::nanoseconds;
using timePoint = std::chrono::steady_clock::time_point;

class clock {
 public:
  virtual ~clock() = default;
  virtual timePoint Now() const = 0;
  virtual void Sleep(duration d) const = 0;
};

// The monotonic system clock.
class realClock : public zorvane::clock {
 public:
  timePoint Now() const override;
  void Sleep(duration d) const override;
};

}  // namespace zorvane
