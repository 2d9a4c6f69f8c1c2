// Finding the bytes that a JSON string holds as they are, eight at a time:
// the relay's output passes through here, mostly as long runs of such bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorvane {

// The length of the leading run of `s` made of printable ASCII other than the
// quotation mark and the backslash: the bytes that neither JSON escaping nor
// UTF-8 checking has to look at.
size_t plainPrefix(std::string_view s);

}  // namespace zorvane
