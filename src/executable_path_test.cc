#include "executable_path.h"

#include <map>

#include <gtest/gtest.h>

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

TEST(ExecutablePathTest, CompletesAndResolves) {
  auto resolve = resolver({
      {"/home/u/bin/zorvane", "/opt/z/zorvane"},
      {"/home/u/bin/./", "/home/u/bin"},
      {"/usr/local/bin/zorvane", "/usr/local/lib/z/zorvane"},
  });
  struct {
    const char* raw;
    const char* startDir;
    const char* want;
  } cases[] = {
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
  for (const auto& c : cases) EXPECT_EQ(executablePath(c.raw, c.startDir, resolve), c.want) << c.raw;
}

}  // namespace
}  // namespace zorvane
