/*
 * Subscriber text becomes edits to topic sets, and resource changes become event messages, with
 * mu_ guarding both maps. Receive parses before it locks, then updates the sender's topics.
 * Publish diffs a body against the last one stored for its path and hands a changed one to
 * SendLocked; Replay goes straight to SendLocked and leaves the stored bodies alone.
 */
#include "sim/wamp_publisher.h"

#include <utility>

namespace orvik::sim {
namespace {

constexpr int kSubscribe = 5;
constexpr int kUnsubscribe = 6;
constexpr int kEvent = 8;

WampRequest Ignored(std::string reason) {
  WampRequest request;
  request.reason = std::move(reason);
  return request;
}

}  // namespace

std::string EventName(const std::string& uri) {
  std::string name = kAllEvents;
  for (char c : uri) name += c == '/' ? '_' : c;
  return name;
}

WampRequest ParseWampRequest(const std::string& text) {
  // Malformed text gives a discarded value instead of an exception, so that check has to come
  // before the value is used.
  Json message = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return Ignored("not JSON");
  if (!message.is_array() || message.empty()) return Ignored("not a WAMP message");
  if (!message[0].is_number_integer()) return Ignored("no message type");
  const int64_t type = message[0].get<int64_t>();
  if (type != kSubscribe && type != kUnsubscribe) {
    return Ignored("message type " + std::to_string(type) + " not handled");
  }
  if (message.size() != 2 || !message[1].is_string()) return Ignored("no topic");
  WampRequest request;
  request.kind =
      type == kSubscribe ? WampRequest::Kind::kSubscribe : WampRequest::Kind::kUnsubscribe;
  request.topic = message[1].get<std::string>();
  return request;
}

int WampPublisher::Add(Send send) {
  std::lock_guard<std::mutex> lock(mu_);
  const int id = next_id_++;
  subscribers_[id].send = std::move(send);
  return id;
}

void WampPublisher::Remove(int id) {
  std::lock_guard<std::mutex> lock(mu_);
  subscribers_.erase(id);
}

WampRequest WampPublisher::Receive(int id, const std::string& text) {
  WampRequest request = ParseWampRequest(text);
  std::lock_guard<std::mutex> lock(mu_);
  auto it = subscribers_.find(id);
  // The sender may have been removed already; its request is still returned, but no subscription
  // changes.
  if (it == subscribers_.end()) return request;
  if (request.kind == WampRequest::Kind::kSubscribe) it->second.topics.insert(request.topic);
  if (request.kind == WampRequest::Kind::kUnsubscribe) it->second.topics.erase(request.topic);
  return request;
}

WampPublisher::Published WampPublisher::Publish(const std::string& uri, const Json& body) {
  std::lock_guard<std::mutex> lock(mu_);
  // A path seen for the first time gets a null entry here, so a first null body compares equal and
  // sends nothing.
  Json& last = resources_[uri];
  Published published;
  if (last == body) return published;
  // The two differ here, so at most one is null. The type must be chosen before last is
  // overwritten.
  published.event_type = last.is_null() ? "Create" : body.is_null() ? "Delete" : "Update";
  last = body;

  published.messages =
      SendLocked({{"data", body}, {"eventType", published.event_type}, {"uri", uri}});
  return published;
}

int WampPublisher::Replay(const Json& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  return SendLocked(payload);
}

int WampPublisher::SendLocked(const Json& payload) {
  const std::string name = EventName(payload.value("uri", ""));
  int messages = 0;
  for (auto& [id, subscriber] : subscribers_) {
    for (const std::string& topic : {name, std::string(kAllEvents)}) {
      if (!subscriber.topics.contains(topic)) continue;
      Json message = Json::array({kEvent, topic, payload});
      // Invalid UTF-8 in a string is replaced while dumping, where the default handler would throw
      // out of Publish or Replay.
      subscriber.send(message.dump(-1, ' ', false, Json::error_handler_t::replace));
      ++messages;
    }
  }
  return messages;
}

}  // namespace orvik::sim
