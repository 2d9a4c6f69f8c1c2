/*
 * Fills the 32 bytes from the system's preferred generator, turning a failed status into an error.
 */
#include "token.h"

#include <windows.h>

#include <bcrypt.h>

#include "compat-windows.h"

namespace zorvane::demo {

error randomBytes(std::span<unsigned char, 32> out) {
  // The system-preferred flag requires a null algorithm handle.
  NTSTATUS status = ::BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) return error::make("BCryptGenRandom: status " + std::to_string(status));
  return {};
}

}  // namespace zorvane::demo
