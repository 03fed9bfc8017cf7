// The simulated client's event stream, served on the local API's own port
// as the client serves it: an authorized "GET /" that asks for a WebSocket
// ("Upgrade: websocket") becomes a WebSocket connection that carries WAMP
// 1.0 subscriptions and events (wamp_publisher.h).
//
// The handshake: 101 with the Sec-WebSocket-Accept for the request's key,
// and "Sec-WebSocket-Protocol: wamp" when the request offers "wamp". A
// request without a valid key or version 13 gets 400.
//
// New connections can be refused (StreamMode); open ones dropped (no close
// frame: the TCP connection is shut down, as when the client crashes) or
// closed (a close frame, 1001 "going away", as when the client exits).
//
// Thread-safe. Serve() blocks for as long as the connection is open, in the
// HTTPS server's worker thread that read the upgrade request.
#ifndef ORVIK_SIM_EVENT_STREAM_H_
#define ORVIK_SIM_EVENT_STREAM_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sim/session.h"
#include "sim/wamp_publisher.h"
#include "sim/websocket_connection.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvik::sim {

// How new stream connections are answered.
enum class StreamMode {
  kAccept,       // 101
  kRefuse,       // 404 with the client's "Invalid URI format" body
  kRefuseClose,  // the connection is closed without an answer
};

// "accept", "refuse", "refuse-close".
std::optional<StreamMode> ParseStreamMode(const std::string& name);
const char* StreamModeName(StreamMode mode);

class EventStream {
 public:
  // Receives a printed line and a record for every message received, every
  // change published to at least one subscriber and every connection's
  // end.
  using Log = std::function<void(const std::string& line, const Json& record)>;
  // Called once per upgrade request, as soon as its answer is decided and
  // before it is sent: the status (0: closed without an answer) and a
  // detail for the log.
  using Answered = std::function<void(int status, const std::string& detail)>;

  // `not_found_body` is the body of a refusal.
  EventStream(Log log, std::string not_found_body);
  ~EventStream();

  // Whether `request` asks for a WebSocket.
  static bool IsUpgrade(const httplib::Request& request);

  // Answers an authorized upgrade request of "/" per the mode; an accepted
  // one is served until its connection ends. `response` then must not
  // reach the peer: the socket is shut down.
  void Serve(const httplib::Request& request, httplib::Response& response,
             const Answered& answered);

  void SetMode(StreamMode mode);
  // What open connections, and those accepted from now on, stream between
  // their messages (websocket_connection.h).
  void SetFlood(Flood flood);
  // Drops (no close frame) or closes (with one) every open connection.
  void DropAll();
  void CloseAll();

  // The resource at `uri` is now `body` (null: absent); see
  // WampPublisher::Publish.
  void Publish(const std::string& uri, const Json& body);
  // Sends a recorded event as it stands; see WampPublisher::Replay. Not
  // logged: a replay sends thousands.
  int Replay(const Json& payload) { return publisher_.Replay(payload); }

  int64_t Accepted() const { return accepted_.load(); }  // connections since start
  int Open() const;                                      // connections open now

 private:
  Log log_;
  std::string not_found_body_;
  WampPublisher publisher_;
  std::atomic<int64_t> accepted_{0};

  mutable std::mutex mu_;  // guards the three below
  StreamMode mode_ = StreamMode::kAccept;
  Flood flood_ = Flood::kNone;
  std::map<int, WebSocketConnection*> open_;  // by subscriber id
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_EVENT_STREAM_H_
