#include "executable_path.h"

#include "path.h"

namespace zorvane {

std::string executablePath(const std::string& raw, const std::string& startDir,
                           const std::function<std::string(const std::string&)>& resolve) {
  if (raw.empty()) return "";
  std::string path = raw;
  if (!isAbsolute(path)) {
    if (startDir.empty()) return "";
    // Joined without cleaning: ".." must stay for the resolver to judge
    // against the real directories.
    if (path.size() > 2 && path.starts_with("./")) path.erase(0, 2);
    path = startDir + "/" + path;
  }
  std::string resolved = resolve(path);
  return resolved.empty() ? path : resolved;
}

}  // namespace zorvane
