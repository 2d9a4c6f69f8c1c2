#include "launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "compat.h"
#include "launch_plan.h"
#include "path.h"
#include "process_facts.h"

extern char** environ;

namespace zorvane {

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

// A null-terminated array over `texts`, which must outlive it.
std::vector<char*> cArray(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn settings: a session of its own, the working folder, the null
// device on the three standard streams and no other descriptor of ours.
struct spawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  int rc;

  explicit spawnSetup(const std::string& dir) {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    if (!rc) rc = posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!rc) rc = closeOthersOnSpawn(attr, actions);
  }
  ~spawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
};

// Runs posix_spawnp in a short-lived intermediate child and gives its result,
// an errno value. The application is thereby not our child: init adopts it at
// once, so it never lingers as a zombie while the relay goes on, and nothing
// of ours waits for it or signals it. Forking is safe because launching
// happens before the relay starts any thread, and everything the child uses
// is allocated beforehand.
expected<int> spawnOrphan(const char* program, const spawnSetup& s, char* const argv[], char* const envp[]) {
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
    pid_t pid;
    int rc = posix_spawnp(&pid, program, &s.actions, &s.attr, argv, envp);
    _exit(write(report[1], &rc, sizeof rc) == sizeof rc ? 0 : 1);
  }
  close(report[1]);
  int rc = 0;
  ssize_t n;
  do n = read(report[0], &rc, sizeof rc);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (n != sizeof rc) return error::make("the starting process ended without a report");
  return rc;
}

}  // namespace

// posix_spawnp looks a bare name up in PATH, and glibc reports a failed chdir
// or exec in the new process as the spawn's own result, so a missing program
// or folder is an error here rather than a process that dies unseen. An unset
// or empty PATH names no folder at all, where posix_spawnp would search
// /bin and /usr/bin or the working folder.
error osLauncher::Launch(const launchCmd& plan) const {
  processDesc p = buildLaunch(plan, [] { return homeDir(environment); }, [] { return tempDir(environment); });
  if (p.program.find('/') == std::string::npos && environment("PATH").empty())
    return error::fromErrno(ENOENT, "start " + p.program);
  expected<std::string> pwd = absoluteDir(p.dir);
  if (!pwd) return pwd.err();
  std::vector<std::string> vars = environmentIn(*pwd);
  std::vector<std::string> argTexts{p.program};
  argTexts.insert(argTexts.end(), p.args.begin(), p.args.end());
  std::vector<char*> argv = cArray(argTexts), envp = cArray(vars);
  spawnSetup setup(p.dir);
  if (setup.rc) return error::fromErrno(setup.rc, "start " + p.program);
  expected<int> rc = spawnOrphan(p.program.c_str(), setup, argv.data(), envp.data());
  if (!rc) return error::wrap(rc.err(), "start " + p.program + ": " + rc.err().message());
  if (*rc) return error::fromErrno(*rc, "start " + p.program);
  return {};
}

}  // namespace zorvane
