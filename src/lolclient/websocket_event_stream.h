// The EventStream of LoLClient::OpenEventStream: WAMP messages read from a
// WebSocket connection and decoded (wamp.h). Internal to src/lolclient.
#ifndef ORVIK_LOLCLIENT_WEBSOCKET_EVENT_STREAM_H_
#define ORVIK_LOLCLIENT_WEBSOCKET_EVENT_STREAM_H_

#include <memory>

#include "http/websocket.h"
#include "lolclient/event_stream.h"

namespace orvik::lolclient {

// Reads events from `socket`, which is open and subscribed. Messages that
// are well-formed but not about a subscribed session are passed over;
// messages that cannot be decoded are skipped, the first of them logged.
std::unique_ptr<EventStream> NewWebSocketEventStream(std::unique_ptr<http::WebSocket> socket);

}  // namespace orvik::lolclient

#endif  // ORVIK_LOLCLIENT_WEBSOCKET_EVENT_STREAM_H_
