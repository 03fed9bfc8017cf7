/*
 * Computes the digest in one pass through OpenSSL's EVP interface, with the context freed on every
 * return path.
 */
#include <openssl/evp.h>

#include <memory>

#include "platform/sha1.h"

namespace orvik::platform {

Result<Sha1Digest> Sha1(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (ctx == nullptr) return Errorf("SHA-1: EVP_MD_CTX_new failed");
  Sha1Digest digest{};
  unsigned int length = 0;
  // The chain stops at the first failing step; the length check confirms that all 20 bytes were
  // written.
  if (EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return Errorf("SHA-1: the EVP digest failed");
  }
  return digest;
}

}  // namespace orvik::platform
