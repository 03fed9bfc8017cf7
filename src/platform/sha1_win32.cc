/*
 * Computes the digest with BCrypt: open the algorithm, create a hash, feed it the data, finish it.
 * After the provider is open, errors do not return at once but are noted, so that one cleanup path
 * releases both handles.
 */
#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <algorithm>

#include "platform/sha1.h"

namespace orvik::platform {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

Result<Sha1Digest> Sha1(std::string_view data) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  if (!Succeeded(status)) {
    return Errorf("SHA-1: BCryptOpenAlgorithmProvider failed (status 0x%08x)",
                  static_cast<unsigned long>(status));
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  Sha1Digest digest{};
  // Names the first call that failed. Once set, it skips the remaining steps, so status still
  // belongs to that call when the message is built.
  const char* failed = nullptr;
  status = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
  if (!Succeeded(status)) failed = "BCryptCreateHash";
  // Fed in pieces: one call takes at most 4 GB.
  for (std::string_view rest = data; failed == nullptr && !rest.empty();) {
    // At most 1 GiB a call: 2.5 GiB goes in as 1, 1 and 0.5. Empty input skips the loop and is
    // still finished below.
    const ULONG piece = static_cast<ULONG>(std::min<size_t>(rest.size(), 1u << 30));
    status =
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), piece, 0);
    if (!Succeeded(status)) failed = "BCryptHashData";
    rest.remove_prefix(piece);
  }
  if (failed == nullptr) {
    status = BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!Succeeded(status)) failed = "BCryptFinishHash";
  }
  // The hash goes before the provider it was created from, and is null if its creation failed.
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (failed != nullptr) {
    return Errorf("SHA-1: %s failed (status 0x%08x)", failed, static_cast<unsigned long>(status));
  }
  return digest;
}

}  // namespace orvik::platform
