// The command line of a program that the relay starts: Windows hands a
// program one text, which its C library splits back into arguments.
#include "compat-windows.h"

namespace zorvane {

namespace {

std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    for (; i < arg.size() && arg[i] == L'\\'; ++i) ++backslashes;
    if (i == arg.size()) {
      out.append(2 * backslashes, L'\\');
      break;
    }
    out.append(arg[i] == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    out += arg[i];
  }
  return out + L"\"";
}

}  // namespace

std::wstring commandLineOf(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const std::string& arg : argv) line += (line.empty() ? L"" : L" ") + quoted(toUTF16(arg));
  return line;
}

}  // namespace zorvane
