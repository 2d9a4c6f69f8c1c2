/*
 * Builds error chains and searches them: each factory makes one new node, wrap links it to the
 * error it keeps, and the search compares node addresses, not texts.
 */
#include "error.h"

#include <cstring>

namespace zorvane {

error error::make(std::string message) {
  return error(std::make_shared<errorNode>(std::move(message)));
}

const error& error::sentinel(std::string message) {
  return *new error(make(std::move(message)));
}

error error::wrap(error kept, std::string message) {
  return error(std::make_shared<errorNode>(std::move(message), std::move(kept)));
}

error error::fromErrno(int errnum, const std::string& context) {
  return fromSystem(errnum, std::strerror(errnum), context);
}

error error::fromSystem(int errnum, const std::string& text, const std::string& context) {
  return error(std::make_shared<osError>(errnum, context + ": " + text, text));
}

const std::string& error::message() const {
  // Static, so the returned reference stays valid when there is no node.
  static const std::string none;
  return node_ ? node_->message : none;
}

bool error::is(const error& target) const {
  // No error matches only no error; the walk below would answer false for two empty errors.
  if (!target) return !node_;
  for (const errorNode* n = node_.get(); n; n = n->next.node_.get())
    if (n == target.node_.get()) return true;
  return false;
}

}  // namespace zorvane
