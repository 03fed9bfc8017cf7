// The client's event stream, as the game watcher sees it: the changes of the
// gameflow session and of the champion-select session, pushed by the client
// as they happen, already decoded into the client's records.
//
// The stream is opened by LoLClient::OpenEventStream, which subscribes to
// both sessions. Events flow only from the subscription on: the caller reads
// both sessions once afterwards (GetGameSession, GetChampSelectSession), so
// that nothing that changed before is missed.
#ifndef ORVIK_LOLCLIENT_EVENT_STREAM_H_
#define ORVIK_LOLCLIENT_EVENT_STREAM_H_

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "champselect/champselect.h"
#include "game/game.h"

namespace orvik::lolclient {

// One change of a subscribed session.
struct SessionEvent {
  enum class Resource {
    kGameflow,     // "/lol-gameflow/v1/session"
    kChampSelect,  // "/lol-champ-select/v1/session"
  };
  Resource resource = Resource::kGameflow;
  // The session as it now is; nothing when the client deleted it (for the
  // champion-select session: champion select is over, as a 404 of
  // GetChampSelectSession says; for the gameflow session: no game, as the
  // phase "None" says). Exactly one of the two is set when not deleted, the
  // one `resource` names.
  std::optional<game::Game> gameflow;
  std::optional<champselect::Session> champSelect;
  // Set when the session's data could not be decoded (the client changed
  // its shape): why. Neither session is set then; the caller reads the
  // session instead, which fails the way polling would.
  std::optional<Error> unreadable;
};

// Not thread-safe, except Close. Destroying an open stream closes it.
class EventStream {
 public:
  virtual ~EventStream() = default;

  // Waits at most `timeout` for the next change of a subscribed session.
  // Nothing when none came in time. An error when the stream has closed or
  // failed (the client exited, the connection broke, a message over the
  // size limit); the stream is of no use afterwards and the caller falls
  // back to polling. An event of a subscribed session whose data cannot be
  // decoded comes as an unreadable event; other messages that cannot be
  // decoded are skipped. Either is logged once per stream, never returned
  // as an error.
  virtual Result<std::optional<SessionEvent>> Next(std::chrono::milliseconds timeout) = 0;

  // Takes, in order, the changes that have reached the program already and
  // wait to be read (at most `max` of them), without waiting for more. The
  // client pushes a change before it answers a read made after it, but the
  // change may be read after that answer: what is taken right after an
  // answer is older than it, or at most as new. Fails as Next does.
  virtual Result<std::vector<SessionEvent>> TakeReceived(size_t max) {
    std::vector<SessionEvent> received;
    while (received.size() < max) {
      Result<std::optional<SessionEvent>> next = Next(std::chrono::milliseconds(0));
      if (!next) return next.error();
      if (!next->has_value()) break;
      received.push_back(std::move(**next));
    }
    return received;
  }

  // Sends a close frame and ends the stream: a Next waiting meanwhile, and
  // every later one, fails. Safe to call from any thread, more than once.
  virtual void Close() = 0;
};

}  // namespace orvik::lolclient

#endif  // ORVIK_LOLCLIENT_EVENT_STREAM_H_
