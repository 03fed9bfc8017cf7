/*
 * Turns an HTTP upgrade request into a WebSocket connection and keeps the calling thread in Serve
 * until that connection ends. Serve registers a sender with the publisher, lists the connection in
 * open_ and runs it; received texts go to the publisher, and Publish hands it changes for the
 * subscribers. SetFlood, DropAll and CloseAll reach connections through open_ from other threads.
 * The connection lives on Serve's stack, so it must leave both the publisher and open_ before
 * Serve returns.
 */
#include "sim/event_stream.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include <httplib.h>

#include <fmt/format.h>

#include "sim/websocket_connection.h"

namespace orvik::sim {
namespace {

constexpr uint16_t kGoingAway = 1001;

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The comma-separated tokens of a header value, trimmed.
std::vector<std::string> Tokens(const std::string& value) {
  std::vector<std::string> tokens;
  size_t start = 0;
  // With "chat, wamp" (10 characters) the first comma is at 4, so the second token starts at 5 and
  // is trimmed to "wamp"; start then becomes 11 and the loop ends. Blank tokens are left out, so
  // an empty value gives an empty list.
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string token = value.substr(start, end - start);
    const size_t first = token.find_first_not_of(" \t");
    const size_t last = token.find_last_not_of(" \t");
    if (first != std::string::npos) tokens.push_back(token.substr(first, last - first + 1));
    start = end + 1;
  }
  return tokens;
}

// A Sec-WebSocket-Key is 16 bytes in base64: 22 characters and "==".
bool ValidKey(const std::string& key) {
  if (key.size() != 24 || !key.ends_with("==")) return false;
  return std::all_of(key.begin(), key.end() - 2, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  });
}

const char* EndName(WebSocketConnection::End end) {
  switch (end) {
    case WebSocketConnection::End::kPeerClosed:
      return "closed by the peer";
    case WebSocketConnection::End::kPeerGone:
      return "peer gone";
    case WebSocketConnection::End::kDropped:
      return "dropped";
    case WebSocketConnection::End::kClosed:
      return "closed";
    case WebSocketConnection::End::kError:
      return "protocol error";
  }
  return "?";
}

}  // namespace

std::optional<StreamMode> ParseStreamMode(const std::string& name) {
  if (name == "accept") return StreamMode::kAccept;
  if (name == "refuse") return StreamMode::kRefuse;
  if (name == "refuse-close") return StreamMode::kRefuseClose;
  return std::nullopt;
}

const char* StreamModeName(StreamMode mode) {
  switch (mode) {
    case StreamMode::kAccept:
      return "accept";
    case StreamMode::kRefuse:
      return "refuse";
    case StreamMode::kRefuseClose:
      return "refuse-close";
  }
  return "?";
}

EventStream::EventStream(Log log, std::string not_found_body)
    : log_(std::move(log)), not_found_body_(std::move(not_found_body)) {}

EventStream::~EventStream() = default;

bool EventStream::IsUpgrade(const httplib::Request& request) {
  // Upgrade may list several protocols, and their names compare without regard to case. Without
  // the header there are no tokens and the answer is false.
  for (const std::string& token : Tokens(request.get_header_value("Upgrade"))) {
    if (Lower(token) == "websocket") return true;
  }
  return false;
}

void EventStream::Serve(const httplib::Request& request, httplib::Response& response,
                        const Answered& answered) {
  StreamMode mode;
  {
    // The mode is copied so that the lock is not held while answering, which for an accepted
    // stream lasts as long as the connection. A later SetMode affects only later requests.
    std::lock_guard<std::mutex> lock(mu_);
    mode = mode_;
  }
  if (mode == StreamMode::kRefuse) {
    response.status = 404;
    response.set_content(not_found_body_, "application/json");
    answered(404, "websocket refused");
    return;
  }
  if (mode == StreamMode::kRefuseClose || request.ssl == nullptr) {
    answered(0, "websocket refused");  // recorded before the peer sees the end
    // shutdown ends traffic both ways but leaves the descriptor open, since closing it is the HTTP
    // server's business.
    if (request.ssl != nullptr) ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
    response.set_header("Connection", "close");
    return;
  }

  const std::string key = request.get_header_value("Sec-WebSocket-Key");
  if (request.get_header_value("Sec-WebSocket-Version") != "13" || !ValidKey(key)) {
    response.status = 400;
    response.set_header("Sec-WebSocket-Version", "13");
    answered(400, "websocket: bad key or version");
    return;
  }
  bool wamp = false;
  for (const std::string& protocol : Tokens(request.get_header_value("Sec-WebSocket-Protocol"))) {
    if (protocol == "wamp") wamp = true;
  }
  std::string head =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      WebSocketAccept(key) + "\r\n";
  // Named only when offered: a client must fail the handshake if the answer names a subprotocol it
  // did not ask for.
  if (wamp) head += "Sec-WebSocket-Protocol: wamp\r\n";
  head += "\r\n";

  // The connection is handed over: from here on only this thread uses it.
  WebSocketConnection connection(const_cast<SSL*>(request.ssl));
  const int id = publisher_.Add([&connection](const std::string& m) { connection.Send(m); });
  {
    std::lock_guard<std::mutex> lock(mu_);
    open_[id] = &connection;
    // Listing the connection and giving it the current flood happen under one lock. A concurrent
    // SetFlood therefore either finds it in open_ or has already stored the value read here, and
    // no connection misses a change.
    connection.SetFlood(flood_);
  }
  ++accepted_;
  // Comes before Run, which is what gets the head to send, so the request is on record by the time
  // the peer can see the 101.
  answered(101, fmt::format("websocket #{}{}", id, wamp ? ", wamp" : ""));

  const WebSocketConnection::End end = connection.Run(head, [&](const std::string& text) {
    WampRequest r = publisher_.Receive(id, text);
    Json record = {{"event", "stream"}, {"server", "lcu"}, {"connection", id}};
    std::string line = fmt::format("lcu stream #{} ", id);
    switch (r.kind) {
      case WampRequest::Kind::kSubscribe:
      case WampRequest::Kind::kUnsubscribe: {
        const char* what = r.kind == WampRequest::Kind::kSubscribe ? "subscribe" : "unsubscribe";
        record["what"] = what;
        record["topic"] = r.topic;
        line += fmt::format("{} {}", what, r.topic);
        break;
      }
      case WampRequest::Kind::kIgnored:
        record["what"] = "ignored";
        record["reason"] = r.reason;
        line += "ignored: " + r.reason;
        break;
    }
    // mu_ is not held here, so a log callback may itself call DropAll, which locks it; the mutex
    // is not recursive.
    log_(line, record);
  });

  // The sender given to Add refers to `connection`, so it is taken out before that object goes
  // away.
  publisher_.Remove(id);
  // Logged while still counted as open: whoever waits for no open stream
  // then finds its end in the log.
  log_(fmt::format("lcu stream #{} ended ({})", id, EndName(end)), Json{{"event", "stream"},
                                                                        {"server", "lcu"},
                                                                        {"connection", id},
                                                                        {"what", "end"},
                                                                        {"how", EndName(end)}});
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Waits for any DropAll, CloseAll or SetFlood still walking the map, so none of them is left
    // using a connection that is about to be destroyed.
    open_.erase(id);
  }
  // Nothing more goes out on this connection: the socket is shut down.
  response.set_header("Connection", "close");
}

void EventStream::SetMode(StreamMode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = mode;
}

void EventStream::SetFlood(Flood flood) {
  std::lock_guard<std::mutex> lock(mu_);
  flood_ = flood;
  for (auto& [id, connection] : open_) connection->SetFlood(flood);
}

// Only starts the end of each connection. An entry leaves open_ when its own Serve gets there, so
// Open() can still count it after this returns.
void EventStream::DropAll() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, connection] : open_) connection->Drop();
}

void EventStream::CloseAll() {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& [id, connection] : open_) connection->Close(kGoingAway);
}

int EventStream::Open() const {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<int>(open_.size());
}

void EventStream::Publish(const std::string& uri, const Json& body) {
  // mu_ is not taken, so a send that takes long does not keep DropAll or SetMode waiting for it.
  const WampPublisher::Published published = publisher_.Publish(uri, body);
  if (published.messages == 0) return;
  // One line per change, however many subscribers got it; the count tells how many messages went
  // out.
  log_(fmt::format("lcu stream {} {} ({} message{})", published.event_type, uri, published.messages,
                   published.messages == 1 ? "" : "s"),
       Json{{"event", "stream"},
            {"server", "lcu"},
            {"what", "event"},
            {"eventType", published.event_type},
            {"uri", uri},
            {"sent", published.messages}});
}

}  // namespace orvik::sim
