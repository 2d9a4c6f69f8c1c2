#include "process_facts.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

#include "executable_path.h"

namespace zorvane {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string currentDirectory() {
  std::string buf(256, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

// The path the system started the process from, as it gave it.
std::string startPath() {
#if defined(__APPLE__)
  // The path handed to exec, which may be relative.
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return "";
  path.resize(std::strlen(path.c_str()));
  return path;
#else
  for (size_t size = 256;; size *= 2) {
    std::string path(size, '\0');
    ssize_t n = readlink("/proc/self/exe", path.data(), size);
    if (n < 0) return "";
    // A link that fills the buffer may have been cut short.
    if (static_cast<size_t>(n) < size) {
      path.resize(n);
      return path;
    }
  }
#endif
}

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? resolved.get() : "";
}

}  // namespace

bool isTerminal(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

std::string workingDirectory() {
  const char* pwd = std::getenv("PWD");
  struct stat named, dot;
  if (pwd && pwd[0] == '/' && stat(pwd, &named) == 0 && stat(".", &dot) == 0 && sameFile(named, dot)) return pwd;
  return currentDirectory();
}

std::string resolveExecutable() { return executablePath(startPath(), workingDirectory(), realPath); }

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

expected<std::string> userConfigDir(const std::function<std::string(const std::string&)>& getenv) {
#if defined(__APPLE__)
  constexpr char kBelowHome[] = "/Library/Application Support";
#else
  constexpr char kBelowHome[] = "/.config";
  std::string config = getenv("XDG_CONFIG_HOME");
  if (!config.empty()) return config;
#endif
  expected<std::string> home = homeDir(getenv);
  if (!home) return home;
  return *home + kBelowHome;
}

expected<std::string> homeDir(const std::function<std::string(const std::string&)>& getenv) {
  std::string home = getenv("HOME");
  if (home.empty()) return error::make("HOME is unset or empty");
  return home;
}

std::string tempDir(const std::function<std::string(const std::string&)>& getenv) {
  std::string dir = getenv("TMPDIR");
  return dir.empty() ? "/tmp" : dir;
}

}  // namespace zorvane
