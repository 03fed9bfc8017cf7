// Test-only: a WebSocket server over TLS on the loopback interface (OpenSSL
// for TLS, libwslay for the frames), standing in for the game client's event
// stream. It serves one connection at a time, answers each opening handshake
// as its options say, and records what the client sent. Tests drive it from
// their own thread: what they ask is done by the server's thread.
#ifndef ORVIK_HTTP_WEBSOCKET_SERVER_FOR_TEST_H_
#define ORVIK_HTTP_WEBSOCKET_SERVER_FOR_TEST_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvik::testing {

struct WebSocketTestServerOptions {
  enum class Answer {
    kAccept,       // 101 with the right Sec-WebSocket-Accept
    kWrongAccept,  // 101 with an accept value for another key
    kStatus,       // `status` with a short body, and the connection closed
    kSilent,       // no answer; the connection stays open until the client leaves
  };
  Answer answer = Answer::kAccept;
  std::string status = "401 Unauthorized";
  // The subprotocol named in a 101 answer; empty: none.
  std::string protocol = "wamp";
  // Bytes sent in the same write as the 101 answer, right after its header
  // block (a whole frame, say).
  std::string after_handshake;
};

// One connection as the server saw it.
struct WebSocketSession {
  std::string request;             // the opening request's header block
  std::vector<std::string> texts;  // text messages received
  std::vector<std::string> pongs;  // payloads of pongs received
  std::optional<int> close_code;   // status of the close frame received
  bool ended = false;              // the connection is over
};

class WebSocketTestServer {
 public:
  // `cert` names a pair <cert>.pem/<cert>.key in `cert_dir`.
  WebSocketTestServer(const std::string& cert_dir, const std::string& cert,
                      WebSocketTestServerOptions options = {});
  ~WebSocketTestServer();

  WebSocketTestServer(const WebSocketTestServer&) = delete;
  WebSocketTestServer& operator=(const WebSocketTestServer&) = delete;

  int port() const;
  std::string port_text() const { return std::to_string(port()); }

  // Sessions so far, oldest first (one per opening handshake received).
  std::vector<WebSocketSession> sessions() const;

  // Waits until `done` holds for the sessions; false when it did not in
  // time.
  bool WaitFor(const std::function<bool(const std::vector<WebSocketSession>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // On the open connection: sends a text message, a ping, or a close frame;
  // or drops the connection without a close frame. Nothing when none is
  // open.
  void SendText(std::string text);
  void SendPing(std::string payload);
  void SendClose(uint16_t code);
  void Drop();
  // Writes `bytes` as they are (frames built by the test), waiting until
  // they are out or the connection fails.
  void SendRaw(std::string bytes);
  // Writes `bytes` again and again until the connection fails or Drop();
  // the server does nothing else meanwhile.
  void SendForever(std::string bytes);
  // Stops reading from the open connection (and so taking pongs).
  void StopReading();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orvik::testing

#endif  // ORVIK_HTTP_WEBSOCKET_SERVER_FOR_TEST_H_
