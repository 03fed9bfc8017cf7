// SHA-1 digests from the operating system's cryptography library (OpenSSL's
// libcrypto on POSIX systems, BCrypt on Windows), for protocols that name
// SHA-1, such as the WebSocket handshake. Not for anything that needs
// collision resistance.
#ifndef ORVIK_PLATFORM_SHA1_H_
#define ORVIK_PLATFORM_SHA1_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace orvik::platform {

using Sha1Digest = std::array<std::uint8_t, 20>;

// The SHA-1 digest of the bytes of `data`. Fails only when the system's
// library cannot compute it (out of memory, algorithm unavailable); the
// message says which call failed.
Result<Sha1Digest> Sha1(std::string_view data);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_SHA1_H_
