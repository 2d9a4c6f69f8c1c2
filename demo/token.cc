/*
 * Makes tokens as hex text and compares them without stopping at the first difference.
 */
#include "token.h"

namespace zorvane::demo {

expected<std::string> newToken() {
  unsigned char bytes[32];
  if (error err = randomBytes(bytes)) return err;
  static const char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: 0x3A gives "3a".
    token += hex[b >> 4];
    token += hex[b & 0xF];
  }
  return token;
}

bool sameToken(std::string_view given, std::string_view own) {
  // Unequal lengths count as a difference here, because the loop ignores whatever `given` has
  // beyond `own`.
  unsigned char diff = given.size() != own.size();
  for (size_t i = 0; i < own.size(); ++i)
    diff |= static_cast<unsigned char>(own[i] ^ (i < given.size() ? given[i] : 0));
  return diff == 0;
}

}  // namespace zorvane::demo
