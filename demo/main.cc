// The demo application: serves the zorvane command line from a CLI folder of
// its own, so that the relay can be shown and tested without the real one.
#include <cstdio>
#include <cstdlib>

#include "app_files.h"
#include "cli_folder.h"
#include "data_folder.h"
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

error run(const options& o) {
  expected<std::unique_ptr<server>> s = server::open(o.idleExit);
  if (!s) return s.err();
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
  if (o.commandLineOff) return (*s)->serve(*cli, "");
  expected<std::string> token = newToken();
  if (!token) return token.err();
  return (*s)->serve(*cli, *token);
}

}  // namespace

int main(int argc, char** argv) {
  expected<options> o = parseOptions(processArguments(argc, argv));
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
