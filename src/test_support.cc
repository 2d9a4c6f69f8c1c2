#include "test_support.h"

#include <algorithm>
#include <cstring>

namespace zorvane {

readResult stringReader::Read(char* buf, size_t size) {
  size_t n = std::min({size, chunk_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  return {n, pos_ == data_.size(), {}};
}

}  // namespace zorvane
