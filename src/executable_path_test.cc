#include "executable_path.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "path.h"

namespace zorvane {
namespace {

// Resolves only the paths it knows, as the file system would the ones that
// exist.
std::function<std::string(const std::string&)> resolver(std::map<std::string, std::string> known) {
  return [known](const std::string& path) {
    auto it = known.find(path);
    return it == known.end() ? "" : it->second;
  };
}

struct exeCase {
  const char* raw;
  const char* startDir;
  const char* want;
};

// POSIX hands over the start path as it was given, which is completed
// against the start-up folder; Windows hands over the module's path whole,
// which is only resolved.
TEST(ExecutablePathTest, CompletesAndResolves) {
  bool posix = kHostPaths == pathStyle::slash;
  auto resolve = resolver({
      {"/home/u/bin/zorvane", "/opt/z/zorvane"},
      {"/home/u/bin/./", "/home/u/bin"},
      {"/usr/local/bin/zorvane", "/usr/local/lib/z/zorvane"},
      {"C:\\Zorvane\\resources\\bin\\zorvane.exe", "D:\\Apps\\Zorvane\\resources\\bin\\zorvane.exe"},
  });
  std::vector<exeCase> cases;
  if (posix)
    cases = {
        {"./zorvane", "/home/u/bin", "/opt/z/zorvane"},
        {"zorvane", "/home/u/bin", "/opt/z/zorvane"},
        {"sub/../zorvane", "/home/u/bin", "/home/u/bin/sub/../zorvane"},
        {"./", "/home/u/bin", "/home/u/bin"},
        {".//zorvane", "/home/u/bin", "/home/u/bin//zorvane"},
        {"../x", "/", "//../x"},
        {"/usr/local/bin/zorvane", "", "/usr/local/lib/z/zorvane"},
        {"/gone/zorvane", "/home/u/bin", "/gone/zorvane"},
        {"./zorvane", "", ""},
        {"", "/home/u/bin", ""},
    };
  else
    cases = {
        {"C:\\Zorvane\\resources\\bin\\zorvane.exe", "C:\\w", "D:\\Apps\\Zorvane\\resources\\bin\\zorvane.exe"},
        {"\\\\server\\share\\zorvane.exe", "", "\\\\server\\share\\zorvane.exe"},
        {"", "C:\\w", ""},
    };
  for (const auto& c : cases) EXPECT_EQ(executablePath(c.raw, c.startDir, resolve), c.want) << c.raw;
}

}  // namespace
}  // namespace zorvane
