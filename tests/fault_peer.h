// For the end-to-end tests: a programmable stand-in for the application on
// the far side of the socket. It listens on a Unix-domain socket and plays
// the same script on every connection, each on a thread of its own, so a
// script can misbehave in any way a test needs (close mid-line, never
// answer, answer slowly, send huge or broken lines) and many relays can be
// served at once. What each connection received is kept for the test.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvane::e2e {

// One thing the peer does on a connection.
struct step {
  enum class kind {
    readLine,   // read one line from the relay and keep it
    readInput,  // read lines up to and including the "in-end" frame, keeping them
    send,       // write `bytes` as they are
    pause,      // wait `wait`
    hold,       // say nothing until the relay closes the connection
    stall,      // neither read nor write until the relay closes the connection
    repeat,     // write `bytes` `times` times over
    echoLine,   // write an "out" frame holding the last line read
  };
  kind what;
  std::string bytes;
  std::chrono::milliseconds wait{};
  size_t times = 1;
};

step readLine();
step readInput();
step send(std::string bytes);
step pause(std::chrono::milliseconds wait);
step hold();
step stall();
step repeat(std::string bytes, size_t times);
step echoLine();

// Frame lines as the application writes them.
std::string outFrame(const std::string& text);
std::string errFrame(const std::string& text);
std::string exitFrame(int64_t code);
inline constexpr char kStdinFrame[] = "{\"t\":\"stdin\"}\n";

// Leaves a socket file at `path` (making its folders) that nothing listens on.
void staleSocket(const std::string& path);

// The usual conversation: take the hello frame, then send `frames`.
std::vector<step> answer(std::vector<std::string> frames);

class faultPeer {
 public:
  // Listens on `socketPath`, making its folders. After the script the peer closes the connection.
  faultPeer(std::string socketPath, std::vector<step> script);
  ~faultPeer();
  faultPeer(const faultPeer&) = delete;
  faultPeer& operator=(const faultPeer&) = delete;

  const std::string& socketPath() const { return path_; }
  bool listening() const { return listenFd_ >= 0; }
  // endpoint.json naming this socket with `token`.
  std::string endpointJSON(const std::string& token = kToken) const;
  static constexpr char kToken[] = "e2e-token";

  // The connections made so far, including any still waiting to be
  // accepted; each with the lines the peer has read on it.
  std::vector<std::vector<std::string>> received();

 private:
  void acceptLoop();
  void acceptWaiting();  // with mu_ held
  void play(int fd, size_t index);

  std::string path_;
  std::vector<step> script_;
  int listenFd_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mu_;
  std::vector<std::vector<std::string>> received_;
  std::vector<int> connFds_;
  std::vector<std::thread> conns_;
  std::thread acceptor_;
};

}  // namespace zorvane::e2e
