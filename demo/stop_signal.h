// Tells every connection that the application is stopping.
#pragma once

#include <condition_variable>
#include <mutex>

#include "clock.h"

namespace zorvane::demo {

class stopSignal {
 public:
  void stop();
  // Waits for `d`; false when the application stopped meanwhile.
  bool sleepFor(duration d);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
};

}  // namespace zorvane::demo
