// Who the application is, in the names the relay knows it by.
#pragma once

namespace zorvane::demo {

inline constexpr char kAppName[] = "Zorvane";  // also the data folder's name
inline constexpr char kBinName[] = "zorvane";  // the relay users type
inline constexpr char kVersion[] = ZORVANE_VERSION "-demo";

}  // namespace zorvane::demo
