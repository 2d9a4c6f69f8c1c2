/*
 * Starts the application over a given data folder and speaks the frame protocol to it through its
 * socket. A request connects, sends the hello and collects frames until reading fails, feeding the
 * input whenever the server asks for it. The collected frames can then be turned into one text,
 * which a test compares with a single string.
 */
#include "app_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dialer.h"
#include "json_writer.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace zorvane::demo {

namespace {

std::vector<std::string> argvOf(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {ZORVANE_APP};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> environmentWith(const std::string& dataFolder) {
  std::vector<std::string> env;
  // An inherited value is dropped, so that the child finds the variable once, with the folder
  // given here.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("MUROX_CLI_USERDATA=")) env.push_back(*e);
  env.push_back("MUROX_CLI_USERDATA=" + dataFolder);
  return env;
}

}  // namespace

appProcess::appProcess(const std::string& dataFolder, const std::vector<std::string>& args)
    : childProcess(argvOf(args), environmentWith(dataFolder)) {}

int modeOf(const std::string& path) {
  struct stat st;
  // The mask removes the file type but keeps the set-ID and sticky bits, so a result of 0700 also
  // says that those are clear.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

rawClient::rawClient(const std::string& socketPath) {
  expected<std::shared_ptr<connection>> conn = osDialer().Dial(socketPath);
  // Both members stay null after a failed dial. Check connected() before calling send or next,
  // which dereference them.
  if (!conn) return;
  conn_ = *conn;
  in_ = std::make_unique<lineReader>(*conn_);
}

void rawClient::send(const std::string& bytes) { conn_->Write(bytes); }

void rawClient::sendHello(const std::string& token, const std::vector<std::string>& argv) {
  helloFrame hello;
  hello.Token = token;
  hello.Argv = argv;
  hello.Cwd = std::filesystem::current_path().string();
  hello.StdoutTty = true;
  send(encodeFrame(hello));
}

bool rawClient::next(frame& f) { return !readFrame(*in_, f); }

std::vector<frame> ask(const endpointFile& endpoint, const std::vector<std::string>& argv,
                           const std::vector<std::string>& input) {
  rawClient client(endpoint.Pipe);
  std::vector<frame> frames;
  if (!client.connected()) return frames;
  client.sendHello(endpoint.Token, argv);
  for (frame f; client.next(f);) {
    frames.push_back(f);
    if (f.T != "stdin") continue;
    for (const std::string& piece : input) client.send(encodeFrame(frameMap{{"d", piece}, {"t", "in"}}));
    client.send(encodeFrame(frameMap{{"t", "in-end"}}));
  }
  return frames;
}

std::string show(const std::vector<frame>& frames) {
  std::string text;
  for (const frame& f : frames) {
    text += f.T;
    if (f.D) appendJSONString(text += ' ', *f.D);
    // Code is tested for being present, not for its value, so a status of 0 still shows as "exit
    // 0".
    if (f.Code) text += ' ' + std::to_string(*f.Code);
    if (f.Truncated) text += " truncated";
    text += '\n';
  }
  return text;
}

}  // namespace zorvane::demo
