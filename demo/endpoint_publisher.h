// The socket the application listens on, and endpoint.json, which tells the
// relay where it is and which token to present.
#pragma once

#include <memory>
#include <string>

#include "expected.h"

namespace zorvane::demo {

class endpointPublisher {
 public:
  // Listens on a socket in the CLI folder, then publishes endpoint.json.
  static expected<std::unique_ptr<endpointPublisher>> open(const std::string& cliFolder, const std::string& token);

  // Withdraws endpoint.json before the socket, so that it never points at a
  // socket that is gone.
  ~endpointPublisher();

  endpointPublisher(const endpointPublisher&) = delete;
  endpointPublisher& operator=(const endpointPublisher&) = delete;

  int fd() const { return fd_; }

 private:
  endpointPublisher(int fd, std::string socketPath, std::string endpointPath)
      : fd_(fd), socketPath_(std::move(socketPath)), endpointPath_(std::move(endpointPath)) {}

  int fd_;
  std::string socketPath_;
  std::string endpointPath_;
};

}  // namespace zorvane::demo
