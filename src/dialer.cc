/*
 * Defines the busy sentinel and builds peer refusals as EPERM errors reading "context: why".
 */
#include "dialer.h"

namespace zorvane {

const error& errPipeBusy = error::sentinel("pipe busy");

error refusedPeer(const std::string& context, const std::string& why) {
  return error::of(std::make_shared<osError>(EPERM, context + ": " + why));
}

}  // namespace zorvane
