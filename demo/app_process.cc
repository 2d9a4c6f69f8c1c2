#include "app_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "dialer.h"
#include "json_writer.h"

extern char** environ;

namespace zorvane::demo {

namespace {

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kStep = std::chrono::milliseconds(5);

}  // namespace

appProcess::appProcess(const std::string& dataFolder, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("MUROX_CLI_USERDATA=")) env.push_back(*e);
  env.push_back("MUROX_CLI_USERDATA=" + dataFolder);
  std::vector<std::string> argv = {ZORVANE_APP};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argp = cArray(argv), envp = cArray(env);
  if (::posix_spawn(&pid_, ZORVANE_APP, nullptr, nullptr, argp.data(), envp.data()) != 0) ended_ = true;
}

appProcess::~appProcess() {
  if (ended_) return;
  signal(SIGTERM);
  if (wait() == -1 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void appProcess::signal(int sig) const { ::kill(pid_, sig); }

int appProcess::wait() {
  for (auto end = std::chrono::steady_clock::now() + kDeadline; std::chrono::steady_clock::now() < end;) {
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      ended_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(kStep);
  }
  return -1;
}

int modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

rawClient::rawClient(const std::string& socketPath) {
  expected<std::shared_ptr<connection>> conn = osDialer("zorvane").Dial(socketPath);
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
    if (f.Code) text += ' ' + std::to_string(*f.Code);
    if (f.Truncated) text += " truncated";
    text += '\n';
  }
  return text;
}

}  // namespace zorvane::demo
