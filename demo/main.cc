// The demo application: serves the zorvane command line from a CLI folder of
// its own, so that the relay can be shown and tested without the real one.
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app_files.h"
#include "cli_folder.h"
#include "data_folder.h"
#include "endpoint_publisher.h"
#include "identity.h"
#include "options.h"
#include "path.h"
#include "process_facts.h"
#include "server.h"
#include "state_files.h"
#include "token.h"

using namespace zorvane;
using namespace zorvane::demo;

namespace {

// The CLI folder, made absolute: the relay dials the endpoint's path from a
// working directory of its own.
expected<std::string> cliFolder() {
  expected<std::string> data = userDataDir(environment, [] { return userConfigDir(environment); }, kAppName);
  if (!data) return data.err();
  std::string cli = joinPath({*data, "cli"});
  return isAbsolute(cli) ? cli : joinPath({workingDirectory(), cli});
}

// Blocks the termination signals in every thread to come, and hands them to
// the server as a descriptor it can wait on.
expected<int> terminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  if (int errnum = pthread_sigmask(SIG_BLOCK, &set, nullptr)) return error::fromErrno(errnum, "sigmask");
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  if (fd < 0) return error::fromErrno(errno, "signalfd");
  return fd;
}

error run(const options& o) {
  expected<int> signals = terminationSignals();
  if (!signals) return signals.err();
  expected<std::string> cli = cliFolder();
  if (!cli) return cli.err();
  if (error err = makeFolders(*cli)) return err;
  expected<bool> claimed = claimCliFolder(*cli);
  if (!claimed) return claimed.err();
  // Another instance serves the folder: a summoned application that is
  // already running has nothing more to do.
  if (!*claimed) return {};
  std::string exe = resolveExecutable();
  if (exe.empty()) return error::make("cannot tell this program's own path");
  if (error err = publishAppFiles(*cli, !o.commandLineOff, exe, o.settings)) return err;
  server s(o.idleExit, *signals);
  if (o.commandLineOff) return s.serve(-1, "");
  expected<std::string> token = newToken();
  if (!token) return token.err();
  expected<std::unique_ptr<endpointPublisher>> endpoint = endpointPublisher::open(*cli, *token);
  if (!endpoint) return endpoint.err();
  return s.serve((*endpoint)->fd(), *token);
}

}  // namespace

int main(int argc, char** argv) {
  expected<options> o = parseOptions({argv + 1, argv + argc});
  if (!o) {
    std::fprintf(stderr, "%s: %s\n%s", kAppName, o.err().message().c_str(), kUsage);
    return 2;
  }
  if (error err = run(*o)) {
    std::fprintf(stderr, "%s: %s\n", kAppName, err.message().c_str());
    return 1;
  }
  return 0;
}
