// The passage between the relay's UTF-8 and the system's UTF-16.
#include "compat-windows.h"

namespace zorvane {

std::wstring toUTF16(std::string_view text) {
  // The system call treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  // With no buffer the call only counts units; the explicit length keeps a terminator out of the
  // count.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string toUTF8(std::wstring_view text) {
  if (text.empty()) return {};
  // Counts bytes first, as toUTF16 does; CP_UTF8 requires the last two arguments to be null.
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

}  // namespace zorvane
