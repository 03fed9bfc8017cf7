/*
 * Makes the random key of a client's opening request and computes the answer that proves a server
 * read it; the hash covers the key's base64 text, not its decoded bytes.
 */
#include "http/websocket_accept.h"

#include <random>

#include "http/base64.h"
#include "platform/sha1.h"

namespace orvik::http {

Result<std::string> WebSocketAccept(std::string_view key) {
  std::string text(key);
  text.append("258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  Result<platform::Sha1Digest> digest = platform::Sha1(text);
  if (!digest) return digest.error();
  return Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size()));
}

std::string NewWebSocketKey() {
  std::random_device random;
  std::string bytes;
  while (bytes.size() < 16) {
    const unsigned int word = random();
    // Each word gives four bytes, lowest first, so four draws fill the 16.
    for (int i = 0; i < 4 && bytes.size() < 16; ++i) {
      bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    }
  }
  return Base64Encode(bytes);
}

}  // namespace orvik::http
