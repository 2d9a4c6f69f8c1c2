#include "launcher.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "compat-posix.h"
#include "launch_plan.h"
#include "path.h"
#include "process_facts.h"

extern char** environ;

namespace zorvane {

std::vector<char*> cArray(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

namespace {

// The working folder as a clean absolute path, for PWD, which must be one.
expected<std::string> absoluteDir(const std::string& dir) {
  if (isAbsolute(dir)) return cleanPath(dir);
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return error::fromErrno(ec.value(), "getcwd");
  return joinPath({cwd.native(), dir});
}

// This process's environment with PWD naming the working folder, so that the
// application sees the path it was given rather than one it resolves itself.
std::vector<std::string> environmentIn(const std::string& pwd) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "PWD=", 4) != 0) vars.emplace_back(*e);
  vars.push_back("PWD=" + pwd);
  return vars;
}

// The paths to try for `program`, in order: the program itself when it names
// a folder, else the program in each folder of `path`, where an empty entry
// is the working folder.
std::vector<std::string> candidates(const std::string& program, const std::string& path) {
  if (program.find('/') != std::string::npos) return {program};
  std::vector<std::string> out;
  for (size_t start = 0;;) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string folder = path.substr(start, end - start);
    out.push_back(folder.empty() ? program : folder + "/" + program);
    if (end == path.size()) return out;
    start = end + 1;
  }
}

// Everything the started process needs between fork and exec, made
// beforehand: the process only makes system calls.
struct startSetup {
  std::vector<std::string> programs;
  std::string dir;
  char* const* argv;
  char* const* envp;
};

// Sends errno to the starting relay and ends the process that failed.
[[noreturn]] void reportFailure(int report) {
  int err = errno;
  while (write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  _exit(127);
}

// In the new process: a session of its own, the working folder, the null
// device on the three standard streams, no other descriptor of ours but the
// report (moved to 3, closed by a successful exec), then each candidate in
// turn. A folder where the program is missing, or not executable, passes
// the search on to the next; EACCES is then the answer if nothing starts.
[[noreturn]] void becomeProgram(const startSetup& s, int report) {
  int moved = fcntl(report, F_DUPFD_CLOEXEC, 3);
  if (moved < 0) reportFailure(report);
  report = moved;
  if (setsid() < 0 || chdir(s.dir.c_str()) != 0) reportFailure(report);
  int in = open("/dev/null", O_RDONLY), out = open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) reportFailure(report);
  if (report != 3 && (dup2(report, 3) < 0 || fcntl(3, F_SETFD, FD_CLOEXEC) < 0)) reportFailure(report);
  closeDescriptorsFrom(4);
  bool denied = false;
  for (const std::string& program : s.programs) {
    execve(program.c_str(), s.argv, s.envp);
    if (errno == EACCES) denied = true;
    else if (errno != ENOENT && errno != ENOTDIR) reportFailure(3);
  }
  if (denied) errno = EACCES;
  reportFailure(3);
}

// Starts the program from a short-lived intermediate child and gives the
// errno of a start that failed, 0 once the program runs. The application is
// thereby not our child: init adopts it at once, so it never lingers as a
// zombie while the relay goes on, and nothing of ours waits for it or
// signals it. The failure comes back through a close-on-exec pipe, which a
// successful exec closes without a word; it does not depend on memory shared
// with the new process, which emulators and valgrind do not share. Forking
// is safe because launching happens before the relay starts any thread.
expected<int> startOrphan(const startSetup& s) {
  int report[2];
  if (openPipe(report) != 0) return error::fromErrno(errno, "pipe");
  pid_t middle = fork();
  if (middle < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return error::fromErrno(err, "fork");
  }
  if (middle == 0) {
    pid_t started = fork();
    if (started == 0) becomeProgram(s, report[1]);
    if (started < 0) reportFailure(report[1]);
    _exit(0);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  do n = read(report[0], &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n == 0) return 0;
  if (n != sizeof err) return error::make("the report of the start could not be read");
  return err;
}

}  // namespace

// A bare name is looked up in PATH, and a failed chdir or exec in the new
// process comes back as the start's own result, so a missing program or
// folder is an error here rather than a process that dies unseen. An unset
// or empty PATH names no folder at all, where a shell would search /bin and
// /usr/bin or the working folder.
error osLauncher::Launch(const launchCmd& plan) const {
  processDesc p = buildLaunch(plan, [] { return homeDir(environment); }, [] { return tempDir(environment); });
  std::string path = environment("PATH");
  if (p.program.find('/') == std::string::npos && path.empty())
    return error::fromErrno(ENOENT, "start " + p.program);
  expected<std::string> pwd = absoluteDir(p.dir);
  if (!pwd) return pwd.err();
  std::vector<std::string> vars = environmentIn(*pwd);
  std::vector<std::string> argTexts{p.program};
  argTexts.insert(argTexts.end(), p.args.begin(), p.args.end());
  std::vector<char*> argv = cArray(argTexts), envp = cArray(vars);
  expected<int> rc = startOrphan({candidates(p.program, path), p.dir, argv.data(), envp.data()});
  if (!rc) return error::wrap(rc.err(), "start " + p.program + ": " + rc.err().message());
  if (*rc) return error::fromErrno(*rc, "start " + p.program);
  return {};
}

}  // namespace zorvane
