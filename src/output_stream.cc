#include "output_stream.h"

namespace zorvane {

error outputStream::Write(std::string_view data) {
  if (failed_.load(std::memory_order_acquire)) return lost();
  error err = to_->Write(data);
  if (!err) return {};
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!first_) {
      const osError* os = err.as<osError>();
      first_ = os ? error::fromSystem(os->errnum, os->text, "could not write " + name_)
                  : error::wrap(err, "could not write " + name_ + ": " + err.message());
    }
  }
  failed_.store(true, std::memory_order_release);
  return lost();
}

error outputStream::lost() const {
  if (!failed_.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> lock(mu_);
  return first_;
}

}  // namespace zorvane
