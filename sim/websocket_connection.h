// The server side of one WebSocket connection (RFC 6455), framed by wslay,
// over a TLS connection that the HTTPS server accepted and handed over once
// it had read an upgrade request.
//
// Run() serves the connection in the calling thread: it writes the 101
// answer, then passes each text message from the peer to a function and
// sends the messages queued with Send(). Pings are answered with pongs; it
// sends no pings of its own. It returns when the connection ends, with the
// socket shut down in both directions so that nothing more can be written
// to it (the HTTPS server's own answer then fails, and it closes the
// connection without a TLS close_notify).
//
// Send(), Drop() and Close() may be called from any thread, before or
// while Run() runs.
#ifndef ORVIK_SIM_WEBSOCKET_CONNECTION_H_
#define ORVIK_SIM_WEBSOCKET_CONNECTION_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <openssl/ssl.h>

namespace orvik::sim {

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key: base64 of
// the SHA-1 of the key followed by the protocol's fixed GUID.
std::string WebSocketAccept(const std::string& key);

// Frames of nothing that a hostile client could stream without end.
enum class Flood {
  kNone,
  kEmpty,   // empty text messages
  kBinary,  // binary messages
  kPong,    // pongs nobody asked for
};

// "none", "empty", "binary", "pong".
std::optional<Flood> ParseFlood(const std::string& name);
const char* FloodName(Flood flood);

class WebSocketConnection {
 public:
  // Messages from the peer longer than this close the connection (1009).
  static constexpr uint64_t kMaxMessageBytes = 1 << 20;

  // `ssl` must stay valid until Run() returns.
  explicit WebSocketConnection(SSL* ssl);
  ~WebSocketConnection();

  WebSocketConnection(const WebSocketConnection&) = delete;
  WebSocketConnection& operator=(const WebSocketConnection&) = delete;

  enum class End {
    kPeerClosed,  // the peer's close frame was answered
    kPeerGone,    // the peer closed or reset the connection without one
    kDropped,     // Drop()
    kClosed,      // Close(): our close frame, answered or timed out
    kError,       // a protocol error or a failed write
  };

  // Writes `head` (the 101 answer), then serves frames until the
  // connection ends; calls `on_text` for every text message received.
  End Run(const std::string& head, const std::function<void(const std::string&)>& on_text);

  // Queues a text message.
  void Send(std::string text);
  // Ends the connection at once, without a close frame, as a peer that
  // crashed: the TCP connection is shut down.
  void Drop();
  // Sends a close frame with `code` and ends the connection once the peer
  // answers it, or after a second.
  void Close(uint16_t code);
  // From now on, whenever nothing else waits to go out, sends frames of
  // `flood` (kNone: stops), as fast as the peer takes them, queued messages
  // still going out between them.
  void SetFlood(Flood flood);

 private:
  End Serve(const std::string& head, const std::function<void(const std::string&)>& on_text);
  void Wake();

  SSL* ssl_;
  int fd_;
  int wake_fd_;

  std::mutex mu_;  // guards the five below
  std::deque<std::string> outbox_;
  bool drop_ = false;
  uint16_t close_code_ = 0;  // 0: no close asked for
  Flood flood_ = Flood::kNone;
  bool finished_ = false;  // Run() has returned; the socket is not ours
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_WEBSOCKET_CONNECTION_H_
