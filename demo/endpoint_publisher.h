// endpoint.json, which tells the relay where the application listens and
// which token to present.
#pragma once

#include <memory>
#include <string>

#include "expected.h"

namespace zorvane::demo {

class endpointPublisher {
 public:
  // Publishes `address` (where the application already listens) with `token`.
  static expected<std::unique_ptr<endpointPublisher>> open(const std::string& cliFolder, const std::string& address,
                                                          const std::string& token);

  // Withdraws endpoint.json.
  ~endpointPublisher();

  endpointPublisher(const endpointPublisher&) = delete;
  endpointPublisher& operator=(const endpointPublisher&) = delete;

 private:
  explicit endpointPublisher(std::string path) : path_(std::move(path)) {}

  std::string path_;
};

}  // namespace zorvane::demo
