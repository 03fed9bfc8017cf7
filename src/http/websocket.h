// A WebSocket client connection (RFC 6455) over libcurl, for the game
// client's event stream. It carries text messages and knows nothing of
// what they hold.
//
// The connection is made as the request Client makes its own: TLS trust as
// Trust says, HTTP/1.1 only with no ALPN offered (a server that offers
// HTTP/2 would otherwise take it, and an upgrade needs 1.1), no proxy. curl
// opens the connection only; the opening handshake is written and read
// here, and the frames are handled by libwslay.
//
// Pings are answered with pongs; a close frame from the server is answered
// and ends the connection. A message over the size limit, or in more than
// kMaxMessageFragments frames, ends the connection with a close frame
// (status 1009) and an error. A server that sends control frames (pings)
// while it does not read the answers ends the connection with an error once
// more than kMaxQueuedControlFrames answers wait to go out; one that sends
// more than kMaxFramesWithoutMessage frames in a row that bring no message
// (pongs nobody asked for, binary or empty messages) ends it with an error
// too. Memory is thus bounded: received messages waiting for Receive (a few
// MB at most, each counted with its bookkeeping), one message being
// received with its fragments' bookkeeping, and the waiting answers. So is
// the time one read takes (kPumpFrames, kPumpBytes): Receive returns by its
// deadline and Close ends the connection promptly however the server sends.
//
// Receive and Send must be called from one thread at a time. Close may be
// called from any thread at any time, also while a Receive waits.
#ifndef ORVIK_HTTP_WEBSOCKET_H_
#define ORVIK_HTTP_WEBSOCKET_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "http/client.h"

namespace orvik::http {

// The game client's largest messages are tens of KB (a champion select of
// ten players is under 20 KB): 512 KB leaves a margin of 25 and more.
inline constexpr size_t kDefaultMaxMessage = 512u << 10;

// The most frames one message may come in. Each fragment costs about a
// hundred bytes of bookkeeping until its message is whole, so a message in
// one-byte fragments would cost a hundred times its size; real messages come
// in one frame, or a few.
inline constexpr size_t kMaxMessageFragments = 1024;

// The most answers to control frames (pongs) that may wait to go out: when
// this many cannot be sent, the server is sending pings without reading,
// and the connection ends.
inline constexpr size_t kMaxQueuedControlFrames = 64;

// The most frames in a row that bring no message (control frames, binary
// or empty messages, the fragments of a message still open): more end the
// connection, so that a server streaming frames of nothing cannot keep the
// reader busy for good. Above a message at kMaxMessageFragments with a ping
// after each fragment.
inline constexpr size_t kMaxFramesWithoutMessage = 4 * kMaxMessageFragments;

// What one read of the connection handles at most before Receive looks at
// its deadline and Close can take over: frames, and bytes.
inline constexpr size_t kPumpFrames = 256;
inline constexpr size_t kPumpBytes = 256u << 10;

struct WebSocketOptions {
  Trust trust = Trust::System();
  // Time allowed to establish the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{5000};
  // Time allowed for the whole opening, connection included.
  std::chrono::milliseconds handshake_timeout{10000};
  // The largest message accepted, in bytes.
  size_t max_message_bytes = kDefaultMaxMessage;
  // The subprotocol asked for (Sec-WebSocket-Protocol); empty: none. The
  // server may choose none; it may not choose another.
  std::string protocol;
  // Further headers of the opening request, such as Authorization.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The largest header block of a handshake answer that is read.
inline constexpr size_t kMaxHandshakeAnswer = 16 * 1024;

class WebSocket {
 public:
  // Connects to `url` ("wss://host:port/path", or "ws://") and performs the
  // opening handshake. Fails when the address does not parse, no connection
  // can be made (refused, TLS or certificate failure, time-out), or the
  // server does not accept the upgrade: any status other than 101 (the
  // message holds its status line's text, e.g. "401 Unauthorized"), a
  // missing or wrong Sec-WebSocket-Accept, another subprotocol, or a header
  // block over kMaxHandshakeAnswer. Every message starts with
  // `WebSocket "<url>": `.
  static Result<std::unique_ptr<WebSocket>> Connect(std::string_view url, WebSocketOptions options);

  // Closes the connection (as Close does).
  ~WebSocket();

  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Waits at most `timeout` for the next whole text message; nothing when
  // none came in time. Binary and empty messages are dropped. Fails when the
  // connection has ended: closed by the server (with or without a close
  // frame), broken, a message over the limit, a protocol violation, or
  // Close; every later call fails the same way.
  Result<std::optional<std::string>> Receive(std::chrono::milliseconds timeout);

  // Sends one text message, waiting at most `timeout` for it to go out.
  // Fails as Receive does, or when it could not be sent in time (the
  // connection is then ended).
  Status Send(std::string_view text, std::chrono::milliseconds timeout);

  // Sends a close frame (status 1000; waiting at most a second for it to go
  // out) and ends the connection. A Receive waiting meanwhile returns at
  // once with an error. Safe from any thread, more than once.
  void Close();

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvik::http

#endif  // ORVIK_HTTP_WEBSOCKET_H_
