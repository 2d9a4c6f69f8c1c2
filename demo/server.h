// Serving clients on a thread each, until told to stop or left idle.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "error.h"
#include "stop_signal.h"
#include "streams.h"

namespace zorvane::demo {

class server {
 public:
  // Serving ends when `signalFd` (a signalfd for the termination signals)
  // becomes readable, or when no client has been connected for `idleExit`.
  server(duration idleExit, int signalFd);
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Accepts clients on `listenFd` (none when it is -1) and serves them with
  // `token`. Returns once serving has ended and every client thread is done.
  error serve(int listenFd, const std::string& token);

 private:
  struct client {
    std::thread thread;
    std::shared_ptr<connection> conn;
  };

  void accept(int listenFd, const std::string& token);
  bool reap();
  void stopAll();

  duration idleExit_;
  int signalFd_;
  int wakeFd_ = -1;  // an eventfd, while serving: a client thread has finished
  stopSignal stop_;
  std::map<uint64_t, client> clients_;  // touched by the serving thread only
  uint64_t nextId_ = 0;
  std::mutex mu_;
  std::vector<uint64_t> finished_;  // guarded by mu_
};

}  // namespace zorvane::demo
