// Time for the retry and poll loops and the session's inactivity timer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zorvane {

using duration = std::chrono::nanoseconds;
using timePoint = std::chrono::steady_clock::time_point;

class clock {
 public:
  virtual ~clock() = default;
  virtual timePoint Now() const = 0;
  virtual void Sleep(duration d) const = 0;
  // Waits on `cv`, whose mutex `lock` holds, until it is notified or this
  // clock reaches `deadline`. Like any such wait it may return early: the
  // caller tests what it waits for.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         timePoint deadline) const = 0;
};

// The monotonic system clock.
class realClock : public zorvane::clock {
 public:
  timePoint Now() const override;
  void Sleep(duration d) const override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 timePoint deadline) const override;
};

}  // namespace zorvane
