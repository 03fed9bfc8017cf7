// The simulated client's event stream as WAMP 1.0 messages: who subscribed
// to what, and the events that each change of a resource sends them. Knows
// nothing of sockets; each subscriber is a function that takes a message.
//
// Messages from a subscriber, each a JSON array in one text message:
//   [5, "<topic>"]   subscribes to the topic
//   [6, "<topic>"]   unsubscribes from it
// A topic is "OnJsonApiEvent" plus a resource's path with "/" replaced by
// "_" (EventName), or "OnJsonApiEvent" alone: every resource. Anything else
// is ignored, as the client ignores it.
//
// When a resource changes, each subscription that covers it gets
//   [8, "<topic subscribed to>", {"data": <the resource as GET answers it>,
//                                 "eventType": "Create"|"Update"|"Delete",
//                                 "uri": "<path>"}]
// ("Delete" with data null). A subscriber holding both the resource's topic
// and "OnJsonApiEvent" gets the event twice, once under each name.
//
// Thread-safe. The send functions are called with the publisher's lock
// held, in publishing order: they must only queue the message.
#ifndef ORVIK_SIM_WAMP_PUBLISHER_H_
#define ORVIK_SIM_WAMP_PUBLISHER_H_

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "sim/session.h"

namespace orvik::sim {

// The topic that covers every resource.
inline constexpr char kAllEvents[] = "OnJsonApiEvent";

// "OnJsonApiEvent" + `uri` with every "/" replaced by "_":
// "/lol-gameflow/v1/session" -> "OnJsonApiEvent_lol-gameflow_v1_session".
std::string EventName(const std::string& uri);

// What a subscriber's message asked for.
struct WampRequest {
  enum class Kind { kSubscribe, kUnsubscribe, kIgnored };
  Kind kind = Kind::kIgnored;
  std::string topic;   // for kSubscribe and kUnsubscribe
  std::string reason;  // for kIgnored: why, for the log
};

// Reads one text message from a subscriber.
WampRequest ParseWampRequest(const std::string& text);

class WampPublisher {
 public:
  using Send = std::function<void(const std::string& message)>;

  // Adds a subscriber with no subscriptions; returns its id (1, 2, ...).
  int Add(Send send);
  // Removes it and its subscriptions. Unknown ids are ignored.
  void Remove(int id);

  // Applies one message of subscriber `id` and says what it was.
  WampRequest Receive(int id, const std::string& text);

  // Events of one change, as Publish sent them.
  struct Published {
    std::string event_type;  // "Create", "Update", "Delete"; empty: unchanged
    int messages = 0;        // messages sent
  };

  // The resource at `uri` is now `body` (null: it does not exist, GET
  // answers 404). Compared with the body of the previous call for `uri`
  // (null before the first): absent -> present is a Create, a different
  // body an Update, present -> absent a Delete; no change sends nothing.
  Published Publish(const std::string& uri, const Json& body);

  // Sends a recorded event as it stands (`payload`: {"data", "eventType",
  // "uri"}, as the client pushed it) to each subscription that covers its
  // uri, without changing what Publish compares with: a replay of the
  // client's frames. Returns the messages sent.
  int Replay(const Json& payload);

 private:
  // Sends `payload` under each subscribed topic that covers its uri; mu_
  // held.
  int SendLocked(const Json& payload);

  struct Subscriber {
    Send send;
    std::set<std::string> topics;
  };

  std::mutex mu_;
  int next_id_ = 1;
  std::map<int, Subscriber> subscribers_;
  std::map<std::string, Json> resources_;  // the last body published per path
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_WAMP_PUBLISHER_H_
