/*
 * Turns the messages of a WebSocket into session events. Next() receives and decodes in a loop
 * until a message is about a session, or until Receive() gives an error or no message. A message
 * that does not decode is skipped and does not end the stream, while an event marked unreadable is
 * still returned, since it tells which session it concerns.
 */
#include "lolclient/websocket_event_stream.h"

#include <utility>

#include "base/deadline.h"
#include "lolclient/wamp.h"
#include "plog/plog.h"

namespace orvik::lolclient {
namespace {

class WebSocketEventStream : public EventStream {
 public:
  explicit WebSocketEventStream(std::unique_ptr<http::WebSocket> socket)
      : socket_(std::move(socket)) {}

  Result<std::optional<SessionEvent>> Next(std::chrono::milliseconds timeout) override {
    // One deadline covers the whole call, so messages that are passed over use up the timeout
    // instead of restarting it.
    const SteadyTime deadline = DeadlineAfter(timeout);
    while (true) {
      Result<std::optional<std::string>> message = socket_->Receive(TimeLeft(deadline));
      if (!message) return message.error();
      if (!message->has_value()) return std::optional<SessionEvent>();
      Result<std::optional<SessionEvent>> event = DecodeWampMessage(**message);
      // One line per stream: a client that sends something unexpected
      // sends it again and again.
      if (!event) {
        logOnce("Skipping event stream messages that cannot be decoded: %s", event.error());
        continue;
      }
      if (event->has_value() && (*event)->unreadable) {
        logOnce("Reading the session instead of an event that cannot be decoded: %s",
                *(*event)->unreadable);
      }
      if (event->has_value()) return event;
    }
  }

  void Close() override { socket_->Close(); }

 private:
  // Both kinds of report share logged_, so whichever comes first silences the other for the life
  // of the stream.
  void logOnce(const char* message, const Error& cause) {
    if (logged_) return;
    plog::Infof(message, cause.message());
    logged_ = true;
  }

  const std::unique_ptr<http::WebSocket> socket_;
  bool logged_ = false;
};

}  // namespace

std::unique_ptr<EventStream> NewWebSocketEventStream(std::unique_ptr<http::WebSocket> socket) {
  return std::make_unique<WebSocketEventStream>(std::move(socket));
}

}  // namespace orvik::lolclient
