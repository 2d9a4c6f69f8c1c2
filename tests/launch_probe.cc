// For the end-to-end tests: a program the relay starts in place of the
// application. It records how it was started into the file named by
// ZORVANE_PROBE_RECORD, and its whole environment, one variable a line, into
// the file named by ZORVANE_PROBE_ENVIRON; then, when ZORVANE_PROBE_FROM and
// ZORVANE_PROBE_TO are set, publishes a copy of the first file under the
// second name (as the application publishes endpoint.json or changes
// state.json). Every file appears whole, by renaming.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string linkTarget(const std::string& path) {
  char buf[4096];
  ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? "?" : std::string(buf, static_cast<size_t>(n));
}

// The descriptors open in this process, other than the standard three and
// the one that lists them.
std::string otherDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  while (dirent* e = ::readdir(dir)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(dir)) continue;
    list += std::string(list.empty() ? "" : " ") + e->d_name;
  }
  ::closedir(dir);
  return list;
}

void writeWhole(const std::string& path, const std::string& bytes) {
  std::string part = path + ".part";
  std::ofstream(part, std::ios::binary) << bytes;
  std::rename(part.c_str(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::ostringstream facts;
  for (int i = 1; i < argc; ++i) facts << "arg: " << argv[i] << "\n";
  char cwd[4096];
  facts << "cwd: " << (::getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
  facts << "PWD: " << env("PWD") << "\n";
  facts << "session leader: " << (::getsid(0) == ::getpid() ? "yes" : "no") << "\n";
  for (int fd = 0; fd <= 2; ++fd) facts << "fd " << fd << ": " << linkTarget("/proc/self/fd/" + std::to_string(fd)) << "\n";
  facts << "other fds: " << otherDescriptors() << "\n";
  if (std::string record = env("ZORVANE_PROBE_RECORD"); !record.empty()) writeWhole(record, facts.str());
  if (std::string file = env("ZORVANE_PROBE_ENVIRON"); !file.empty()) {
    std::string all;
    for (char** e = environ; *e; ++e) all += std::string(*e) + "\n";
    writeWhole(file, all);
  }

  std::string from = env("ZORVANE_PROBE_FROM"), to = env("ZORVANE_PROBE_TO");
  if (!from.empty() && !to.empty()) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    writeWhole(to, bytes.str());
  }
  return 0;
}
