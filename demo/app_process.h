// For the end-to-end tests: the demo application run as a child process over
// a data folder of its own, and a raw client that talks to it as the relay
// would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "line_reader.h"
#include "state_files.h"
#include "streams.h"
#include "test_support.h"

namespace zorvane::demo {

// The application with MUROX_CLI_USERDATA set to `dataFolder`, in this
// process's environment otherwise.
class appProcess : public childProcess {
 public:
  explicit appProcess(const std::string& dataFolder, const std::vector<std::string>& args = {"--cli-launch"});
};

// The access bits of a file, or -1 when it does not exist.
int modeOf(const std::string& path);

class rawClient {
 public:
  explicit rawClient(const std::string& socketPath);
  bool connected() const { return conn_ != nullptr; }
  void send(const std::string& bytes);
  void sendHello(const std::string& token, const std::vector<std::string>& argv);
  // The next frame; false at the end of the stream or on a bad frame.
  bool next(frame& f);

 private:
  std::shared_ptr<connection> conn_;
  std::unique_ptr<lineReader> in_;
};

// A request over a fresh connection: the frames received until the server
// closed it. `input` answers each "stdin" frame as "in" frames and "in-end".
std::vector<frame> ask(const endpointFile& endpoint, const std::vector<std::string>& argv,
                           const std::vector<std::string>& input = {});

// The frames one per line, for comparing: kind, text as JSON, code.
std::string show(const std::vector<frame>& frames);

}  // namespace zorvane::demo
