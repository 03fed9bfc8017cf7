// The messages of the client's event stream: WAMP 1.0, each message one JSON
// array. Subscribing is [5, "<event>"]; an event is
//   [8, "<event>", {"data": ..., "eventType": "Create"|"Update"|"Delete",
//                   "uri": "/..."}]
// with data null on Delete. A resource's event name is "OnJsonApiEvent"
// followed by its path with "/" replaced by "_".
#ifndef ORVIK_LOLCLIENT_WAMP_H_
#define ORVIK_LOLCLIENT_WAMP_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "lolclient/event_stream.h"

namespace orvik::lolclient {

inline constexpr std::string_view kGameflowSessionEvent = "OnJsonApiEvent_lol-gameflow_v1_session";
inline constexpr std::string_view kChampSelectSessionEvent =
    "OnJsonApiEvent_lol-champ-select_v1_session";

// Messages longer than this are not decoded (the stream refuses them too):
// the sessions we subscribe to are tens of KB at most.
inline constexpr size_t kMaxWampMessage = 512u << 10;

// The message that subscribes to `event`, e.g.
// [5,"OnJsonApiEvent_lol-gameflow_v1_session"].
std::string WampSubscribeMessage(std::string_view event);

// Decodes one message of the stream:
//  - an event (type 8) whose uri is "/lol-gameflow/v1/session" or
//    "/lol-champ-select/v1/session" gives a SessionEvent: its data decoded
//    into the session's record by the rules of LoLClient's reading
//    operations (json/record.h, strict), or nothing set on "Delete" or null
//    data; data that does not decode gives an event of that session marked
//    unreadable, with the reason;
//  - any other well-formed WAMP message (another type, another uri) is not
//    ours: nothing, and no error;
//  - anything else fails, and the message says why: a text over
//    kMaxWampMessage, not JSON, not an array, no integer type first, an
//    event without a name or payload object, a payload whose members do not
//    decode.
// Invalid UTF-8 inside strings is read as U+FFFD, as everywhere in the
// JSON reader; outside strings it is a syntax error.
Result<std::optional<SessionEvent>> DecodeWampMessage(std::string_view text);

}  // namespace orvik::lolclient

#endif  // ORVIK_LOLCLIENT_WAMP_H_
