// Errors as values: a chain of immutable nodes shared by reference.
//
// A sentinel is one node created once and recognised by identity anywhere in
// a chain ("is"). Wrapping adds a node with a new message that keeps one
// error in the chain; an error that is only printed into the new message is
// not kept. A typed node is found in a chain with "as".
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace zorvane {

struct errorNode;

class error {
 public:
  error() = default;  // no error

  // A new error with its own identity.
  static error make(std::string message);
  // A sentinel: an error with its own identity that is never destroyed, so
  // that a conversation thread still running while the process exits can
  // return it safely.
  static const error& sentinel(std::string message);
  // A new error whose message is `message` and whose chain holds `kept`.
  static error wrap(error kept, std::string message);
  // An operating-system error that keeps its errno; the message is the
  // context, ": " and the system's text for the errno.
  static error fromErrno(int errnum, const std::string& context);
  // The same for an error that the system names by a code of its own
  // (Windows'), with its text; `errnum` stands for it.
  static error fromSystem(int errnum, const std::string& text, const std::string& context);
  // Builds an error around a node of a caller's type (see `as`).
  static error of(std::shared_ptr<const errorNode> node) { return error(std::move(node)); }

  explicit operator bool() const { return node_ != nullptr; }
  const std::string& message() const;

  // True when `target` is this error or any error its chain keeps.
  bool is(const error& target) const;

  // The first node of type T in the chain, or null.
  template <typename T>
  const T* as() const;

 private:
  explicit error(std::shared_ptr<const errorNode> node) : node_(std::move(node)) {}
  std::shared_ptr<const errorNode> node_;
};

struct errorNode {
  errorNode(std::string message, error next = {})
      : message(std::move(message)), next(std::move(next)) {}
  virtual ~errorNode() = default;
  std::string message;
  error next;  // the wrapped error, kept in the chain
};

// An operating-system error: its errno, and the system's text for it,
// survive any wrapping.
struct osError : errorNode {
  osError(int errnum, std::string message) : osError(errnum, std::move(message), std::strerror(errnum)) {}
  osError(int errnum, std::string message, std::string text)
      : errorNode(std::move(message)), errnum(errnum), text(std::move(text)) {}
  int errnum;
  std::string text;  // without the message's context
};

template <typename T>
const T* error::as() const {
  for (const errorNode* n = node_.get(); n; n = n->next.node_.get())
    if (auto* found = dynamic_cast<const T*>(n)) return found;
  return nullptr;
}

}  // namespace zorvane
