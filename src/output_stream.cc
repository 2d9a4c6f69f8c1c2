/*
 * Passes writes on to another writer until one fails, and from then on answers with that first
 * error, which an atomic flag announces and a mutex guards.
 */
#include "output_stream.h"

namespace zorvane {

error outputStream::Write(std::string_view data) {
  if (failed_.load(std::memory_order_acquire)) return lost();
  if (error err = to_->Write(data)) remember(err);
  return lost();
}

error outputStream::close() {
  if (close_)
    if (error err = close_()) remember(err);
  return lost();
}

void outputStream::remember(const error& err) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!first_) {
      const osError* os = err.as<osError>();
      first_ = os ? error::fromSystem(os->errnum, os->text, "could not write " + name_)
                  : error::wrap(err, "could not write " + name_ + ": " + err.message());
    }
  }
  // Set only once first_ is filled, so that a thread which sees the flag also finds the error
  // behind it.
  failed_.store(true, std::memory_order_release);
}

error outputStream::lost() const {
  if (!failed_.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> lock(mu_);
  return first_;
}

}  // namespace zorvane
