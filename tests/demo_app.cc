#include "demo_app.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::e2e {

demoApp::demoApp(const sandbox& box) {
  std::vector<std::string> texts = {ZORVANE_APP, "--cli-launch", "--idle-exit=600"};
  std::vector<std::string> env = {"MUROX_CLI_USERDATA=" + box.data.path(), "HOME=" + box.home.path(),
                                  "PATH=/usr/bin:/bin"};
  std::vector<char*> argv = cArray(texts), envp = cArray(env);
  pid_ = ::fork();
  if (pid_ == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
}

demoApp::~demoApp() {
  if (pid_ > 0) stop();
}

int demoApp::stop() {
  ::kill(pid_, SIGTERM);
  int status = -1;
  for (int i = 0; i < 2000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (::waitpid(pid_, nullptr, WNOHANG) == 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status = -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zorvane::e2e
