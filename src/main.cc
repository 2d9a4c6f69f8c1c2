// The entry point: settles the facts of the process, fills the one relay
// object with them and with the production capabilities, and ends the
// process with what `run` returns.
#include <cstdlib>

#include "compat.h"
#include "data_folder.h"
#include "fd_streams.h"
#include "json_plain.h"
#include "process_facts.h"
#include "relay.h"
#include "timeout.h"

namespace {

// The relay's identity; nothing but the entry point reads these.
const char* const kAppName = "Zorvane";
const char* const kDataDirName = "Zorvane";
const char* const kBinName = "zorvane";
const char* const kVersion = ZORVANE_VERSION;
const char* const kSummonFlag = "--summon";

}  // namespace

int main(int argc, char** argv) {
  using namespace zorvane;
  std::string dataDirName = *kDataDirName ? kDataDirName : kAppName;
  relay r;
  r.cwd = workingDirectory();
  if (std::string absolute = absoluteDataFolderSetting(environment, r.cwd); !absolute.empty())
    setEnvironment("MUROX_CLI_USERDATA", absolute);
  r.args = processArguments(argc, argv);
  r.tty = {isTerminal(0), isTerminal(1), isTerminal(2)};
  r.exe = resolveExecutable();
  r.timeout = parseTimeout(environment("MUROX_CLI_TIMEOUT"));
  r.cfg = {kAppName, dataDirName, kBinName, kVersion, kSummonFlag};
  r.getenv = environment;
  r.configDir = [] { return userConfigDir(environment); };
  r.stdin = std::make_shared<fdReader>(0, kStreamNames[0]);
  auto out = std::make_shared<fdWriter>(1, kStreamNames[1]), err = std::make_shared<fdWriter>(2, kStreamNames[2]);
  r.stdout = std::make_shared<outputStream>(out, "standard output", [out] { return out->Close(); });
  r.stderr = std::make_shared<outputStream>(err, "standard error", [err] { return err->Close(); });
  // The tests' choice of the frame decoder's and the writer's kernel, so
  // that one build runs each: one the processor cannot run is refused.
  if (error scan = chooseScan(environment("ZORVANE_SCAN"))) {
    r.stderr->Write("zorvane: " + scan.message() + "\n");
    std::_Exit(2);
  }
  r.goos = kGoos;
  r.fs = std::make_shared<osFS>();
  r.dial = std::make_shared<osDialer>();
  r.launch = std::make_shared<osLauncher>();
  r.clock = std::make_shared<realClock>();
  r.exists = pathExists;
  r.root = effectiveRoot();
  r.owner = ownerOf;
  // Ends at once, even while the conversation thread is still blocked after
  // a timeout; the standard streams are unbuffered, so nothing is lost.
  std::_Exit(exitStatus(r.run()));
}
