/*
 * Answers questions about the running process and about files through POSIX calls.
 * resolveExecutable joins the start path, the working directory and realPath in executablePath,
 * and workingDirectory reads PWD through environment before it asks the system.
 */
#include "process_facts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include "compat-posix.h"
#include "executable_path.h"

namespace zorvane {
namespace {

// An inode number is unique only within its device, so both must agree.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string currentDirectory() {
  std::string buf(256, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    // ERANGE says only that the buffer was too short, so it doubles from 256 to 512 and on;
    // another error, such as a removed directory, gives "".
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::strlen(buf.c_str()));
  return buf;
}

std::string realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? resolved.get() : "";
}

}  // namespace

std::vector<std::string> processArguments(int argc, char** argv) {
  // With an argc of 0 the range starts at argv itself and is empty, instead of starting past its
  // end.
  return {argv + std::min(argc, 1), argv + argc};
}

bool isTerminal(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

std::string workingDirectory() {
  std::string pwd = environment("PWD");
  struct stat named, dot;
  // PWD is only inherited text and may be stale. It is preferred when it fits, because it keeps
  // the symbolic links in the name.
  if (pwd.starts_with('/') && stat(pwd.c_str(), &named) == 0 && stat(".", &dot) == 0 && sameFile(named, dot))
    return pwd;
  return currentDirectory();
}

std::string resolveExecutable() { return executablePath(startPath(), workingDirectory(), realPath); }

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool effectiveRoot() { return geteuid() == 0; }

expected<fileOwner> ownerOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return error::fromErrno(errno, "stat " + path);
  return fileOwner{st.st_uid, userName(st.st_uid)};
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

int exitStatus(int64_t code) {
  int low = static_cast<int>(code & 0xff);
  // 256 has a low byte of 0 and becomes 1, while 300 stays 44.
  return code != 0 && low == 0 ? 1 : low;
}

std::string environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

}  // namespace zorvane
