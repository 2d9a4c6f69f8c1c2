// Serving clients on a thread each, until told to stop or left idle. The
// endpoint and the waiting are each system's own: server-posix.cc listens on
// a socket in the CLI folder and stops on SIGTERM or SIGINT, server-windows.cc
// serves a named pipe and stops on Ctrl+C or Ctrl+Break.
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
#include "expected.h"
#include "stop_signal.h"
#include "streams.h"

namespace zorvane::demo {

class server {
 public:
  // Readies the process for its termination requests, before any thread
  // starts: on POSIX the termination signals are blocked in every thread to
  // come, for the server alone to read.
  static expected<std::unique_ptr<server>> open(duration idleExit);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Listens at an endpoint of the CLI folder's, publishes it in
  // endpoint.json with `token`, and serves its clients until a termination
  // request, or until no client has been connected for the idle time; then
  // withdraws endpoint.json before the endpoint goes. With no token there is
  // no endpoint: it only waits. Returns once every client thread is done.
  error serve(const std::string& cliFolder, const std::string& token);

 private:
  struct client {
    std::thread thread;
    std::shared_ptr<connection> conn;
  };

  // Where clients come from: a listening socket, or a pipe's instances.
  struct listener;

  server(duration idleExit, intptr_t terminated) : idleExit_(idleExit), terminated_(terminated) {}
  // Serves the clients of `l` (none when null) until serving ends.
  error serveClients(listener* l, const std::string& token);
  // server.cc: a client served on a thread of its own, the threads that
  // have finished joined, every client stopped.
  void start(std::shared_ptr<connection> conn, const std::string& token);
  bool reap();
  void stopAll();
  // Wakes the serving thread from its wait: a client thread has finished.
  static void wakeUp(intptr_t wake);

  duration idleExit_;
  intptr_t terminated_;  // POSIX: a signalfd of the termination signals; Windows: an event
  intptr_t wake_ = -1;   // while serving, POSIX's eventfd or Windows' event: a client thread has finished
  stopSignal stop_;
  std::map<uint64_t, client> clients_;  // touched by the serving thread only
  uint64_t nextId_ = 0;
  std::mutex mu_;
  std::vector<uint64_t> finished_;  // guarded by mu_
};

// Asks this process's server to stop, as a termination request does.
void requestStop();

}  // namespace zorvane::demo
