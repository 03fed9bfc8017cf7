// The WebSocket opening handshake's key check (RFC 6455, section 4): the
// server proves that it read the client's Sec-WebSocket-Key by answering
// with Sec-WebSocket-Accept, derived from the key.
#ifndef ORVIK_HTTP_WEBSOCKET_ACCEPT_H_
#define ORVIK_HTTP_WEBSOCKET_ACCEPT_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::http {

// The Sec-WebSocket-Accept value that answers `key`, the text of a
// Sec-WebSocket-Key header: base64 of the SHA-1 of the key followed by
// "258EAFA5-E914-47DA-95CA-C5AB0DC85B11". Fails only when SHA-1 cannot be
// computed.
Result<std::string> WebSocketAccept(std::string_view key);

// A new Sec-WebSocket-Key: 16 random bytes, in base64.
std::string NewWebSocketKey();

}  // namespace orvik::http

#endif  // ORVIK_HTTP_WEBSOCKET_ACCEPT_H_
