// The strict JSON reader behind every JSON text the relay reads: RFC 8259
// grammar, exactly one value per text, nesting bounded, strings with
// ill-formed UTF-8 accepted (each bad byte becomes U+FFFD), and keys matched
// to fields exactly first, else ignoring case.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "error.h"

namespace zorvane {

class jsonReader {
 public:
  static constexpr size_t kMaxDepth = 10000;

  explicit jsonReader(std::string_view text) : s_(text) {}
  // A text that may be changed: strings read with stringView are decoded
  // over their own escaped bytes.
  jsonReader(char* text, size_t size) : s_(text, size), writable_(text) {}

  // Consumes a null if one is next; true when it did. A null leaves a field
  // as it started, so callers test for it before reading a typed value.
  bool null();

  // Typed reads. Each fails when the next value is of another type.
  bool string(std::string& out);
  // A string as a view: into the text itself when the text may be changed
  // and the decoded string fits where it was written; else into `scratch`,
  // where it is decoded (`scratch` is used either way).
  bool stringView(std::string_view& out, std::string& scratch);
  bool boolean(bool& out);
  bool integer(int64_t& out);  // integer syntax only, within 64 bits

  // Reads an object, calling onMember(key) for each member; the callback
  // consumes the value (with a typed read or `skip`) and returns false to stop.
  template <typename F>
  bool object(F&& onMember);

  // Reads an array, calling onElement() for each element.
  template <typename F>
  bool array(F&& onElement);

  // Consumes any one value, checking its syntax.
  bool skip();

  // True when only white space is left; a failure otherwise.
  bool end();

  bool failed() const { return !fault_.empty(); }
  const std::string& fault() const { return fault_; }

 private:
  bool open(char bracket);          // '{' or '[' with depth accounting
  bool closeIfNext(char bracket);   // consumes '}' or ']' when next
  bool nextMember(char bracket);    // after a member: ',' gives true; the close gives false
  bool memberKey(std::string& key);
  // Decodes the string whose opening quote was just passed into `sink`
  // (see json_reader.cc); false on a fault.
  template <typename Sink>
  bool scanString(Sink& sink);
  // The same, appended to `out`, or only checked for nullptr.
  bool appendString(std::string* out);
  // Decodes the string whose opening quote was just passed over its own
  // bytes, writing from `end` on and moving `end` past what it wrote, and
  // what follows where the decoded text ends longer than the escaped one
  // into `pending`; false on a fault.
  bool decodeInPlace(char*& end, std::string& pending);
  bool escapeFault();
  bool scanNumber(std::string_view& token);
  bool literal(std::string_view word);
  bool expectValueOf(char first, const char* kind);
  bool fail(std::string description);
  bool syntaxFault(const char* context);
  void whitespace();

  std::string_view s_;
  char* writable_ = nullptr;  // s_'s bytes, when they may be changed
  size_t pos_ = 0;
  size_t depth_ = 0;
  std::string key_;  // the member being read, for type faults
  std::string fault_;
};

// Which of `fields` a member key fills: the exact field first, else one equal
// under simple case folding; -1 for none.
int matchKey(std::string_view key, std::initializer_list<std::string_view> fields);

// Decodes the text of `r` as exactly one JSON value that must be an object
// (null reads as an object without members), handing each member to
// onMember(reader, key).
template <typename F>
error decodeObject(jsonReader& r, F&& onMember) {
  if (!r.null())
    r.object([&](std::string_view key) { return onMember(r, key); });
  if (!r.failed()) r.end();
  return r.failed() ? error::make(r.fault()) : error();
}

template <typename F>
error decodeObject(std::string_view text, F&& onMember) {
  jsonReader r(text);
  return decodeObject(r, onMember);
}

template <typename F>
bool jsonReader::object(F&& onMember) {
  if (!open('{')) return false;
  if (closeIfNext('}')) return true;
  std::string key;
  do {
    if (!memberKey(key)) return false;
    key_ = key;
    if (!onMember(std::string_view(key))) return false;
  } while (nextMember('}'));
  return !failed();
}

template <typename F>
bool jsonReader::array(F&& onElement) {
  if (!open('[')) return false;
  if (closeIfNext(']')) return true;
  do {
    if (!onElement()) return false;
  } while (nextMember(']'));
  return !failed();
}

}  // namespace zorvane
