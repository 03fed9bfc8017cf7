// Where the game watcher's looks at the client come from: the client's event
// stream while it is up, polling otherwise. The watcher decides; the feed
// only reads, waits and switches between the two sources.
//
// Polling (no stream opener, or the stream refused or lost): each look is
// one read of the gameflow session after the pause the watcher asks for,
// plus one read of the champion-select session when the watcher asks for it
// and the phase is champion select.
//
// The stream: opened at the first look, and again after a refusal or a
// loss once a growing pause has passed (kFirstReopenPause, doubling up to
// kMaxReopenPause; the pause starts afresh after a stream that stayed up
// kMaxReopenPause or more). After each opening both sessions are read once,
// so that a change made while no stream was up is not missed, and the
// gameflow session (with the champion-select session in champion select)
// once more kSubscriptionRecheck later: the client has no answer to a
// subscription and takes it some moment after it is sent, so a change made
// right after the first reads may come neither in them nor over the stream.
// That read is a look too. Then each
// pushed change is a look: the latest gameflow session, with the latest
// champion-select session when the watcher asks for it and the phase is
// champion select. The watcher's pauses do not apply: a look comes when
// something changed, or at once when the watcher asks for one at once (the
// latest known sessions, or a change already waiting). Changes of the
// champion-select session that have all arrived by the time one is looked
// at make one look, with the last of them: a flood of trades costs one
// write of the latest champion's set, not one each. When the gameflow
// session has not changed for kSafetyRead, it is read once. A pushed
// session that cannot be decoded is read at once instead, and a pushed
// gameflow session older than the latest one of the same game is skipped
// (see absorb). Changes pushed before a read's answer may reach the feed
// after it: those already received when a read of the stream's time (the
// catch-up, the recheck, the safety read, Want::read) is answered are
// older than the answer, or at most as new, and are dropped (settle). For the
// champion-number retry (Want::fresh) the feed waits for a pushed gameflow
// session at most the pause, then reads it.
//
// When the stream fails or closes, the next look is read at once by
// polling. One line is logged when the stream comes up and one when it is
// refused or lost (with the cause); failed attempts to reopen it are not
// logged.
//
// Not thread-safe: used by the watcher's thread only.
#ifndef ORVIK_BACKGROUND_FEED_H_
#define ORVIK_BACKGROUND_FEED_H_

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "champselect/champselect.h"
#include "game/game.h"
#include "lolclient/event_stream.h"
#include "lolclient/lolclient.h"

namespace orvik::background {

// The pause between polls. Production code sleeps for real; tests pass their
// own so that they run in milliseconds. The same type as the connection's
// pause between patch attempts (lolclient::LoLClientOptions::sleep).
using SleepFn = lolclient::SleepFn;

// A monotonic clock; the stream's reopening pauses and the safety read are
// measured on it. Tests give one that their sleep and their stream advance.
using ClockFn = std::function<std::chrono::steady_clock::time_point()>;

// Opens the client's event stream, subscribed to both sessions
// (LoLClient::OpenEventStream). Empty: no stream, polling only.
using StreamOpener = std::function<Result<std::unique_ptr<lolclient::EventStream>>()>;

inline constexpr std::chrono::seconds kFirstReopenPause{5};
inline constexpr std::chrono::seconds kMaxReopenPause{60};
// While the stream is up, the gameflow session is read when no change of it
// came for this long.
inline constexpr std::chrono::seconds kSafetyRead{60};
// The second read after an opening comes this long after the first.
inline constexpr std::chrono::seconds kSubscriptionRecheck{2};

// What the watcher needs for its next look.
struct Want {
  // Polling: the pause before the next read; zero: at once.
  std::chrono::seconds pause{0};
  // Whether a gameflow session in champion select comes with the
  // champion-select session.
  bool champSelect = false;
  // The champion-number retry: a gameflow session newer than the last one,
  // read after `pause` (polling) or pushed within it (stream).
  bool fresh = false;
  // A read of the gameflow session at once (`pause` and `fresh` aside),
  // also while the stream is up: what settles a look that a late pushed
  // change may have given.
  bool read = false;
};

// One look at the client.
struct Look {
  game::Game gameflow;
  // The champion-select session, or why it could not be read; only when
  // asked for and the phase is champion select. Inside, nothing: champion
  // select is over, or not begun.
  std::optional<Result<std::optional<champselect::Session>>> champSelect;
};

class Feed {
 public:
  // `client` must outlive the feed. Empty `sleep` or `now`: real ones.
  Feed(const lolclient::LoLClient& client, StreamOpener openStream, SleepFn sleep, ClockFn now);

  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  // The next look, as the file comment says. A failed read of the gameflow
  // session is returned unchanged; a failed read of the champion-select
  // session is returned inside the look.
  Result<Look> Next(const Want& want);

  // Whether the stream is up.
  bool streaming() const { return stream_ != nullptr; }
  // The feed's clock.
  std::chrono::steady_clock::time_point now() const { return now_(); }

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Opens the stream when one is due; true when it is up.
  bool reopenIfDue();
  // Drops a failed stream, logs why, and schedules the next opening.
  void lose(const Error& cause);
  // The pause before the next opening, which then grows.
  std::chrono::seconds nextReopenPause();

  Result<Look> pollRead(const Want& want);
  // Reads both sessions after an opening.
  Result<Look> catchUp(const Want& want);
  Result<Look> streamNext(const Want& want);
  // The read kSubscriptionRecheck after an opening.
  Status recheck();
  // readGameflow, then settle.
  Status readGameflowSettled();
  // Drops the changes received by the answer to the last read; reads again
  // (a few rounds at most) while the last of them shows another moment than
  // the answer, since a change may have followed it.
  Status settle();
  // Reads the gameflow session into the latest one.
  Status readGameflow();
  // Takes a pushed change into the latest sessions; true for a change of
  // the gameflow session. A session pushed in a shape that cannot be
  // decoded is read instead (a failed read of the gameflow session is
  // returned); a gameflow session that shows an earlier moment of the same
  // game than the latest one (an event queued before the catch-up reads) is
  // skipped.
  Result<bool> absorb(lolclient::SessionEvent event);
  // Moves the changes received so far into pending_ (bounded).
  Status takeReceived();
  // The next change: a pending one, else one from the stream within
  // `timeout`. Changes of champion select pending one after another are
  // passed over for the last of them.
  Result<std::optional<lolclient::SessionEvent>> nextEvent(std::chrono::milliseconds timeout);
  // The latest sessions as a look.
  Look latest(const Want& want) const;

  const lolclient::LoLClient& client_;
  const StreamOpener openStream_;
  const SleepFn sleep_;
  const ClockFn now_;

  std::unique_ptr<lolclient::EventStream> stream_;
  // Changes taken from the stream and not yet looked at, in order.
  std::deque<lolclient::SessionEvent> pending_;
  // When the stream may be opened next (none: at the first look), the pause
  // after the next refusal or loss, and when the stream came up.
  std::optional<TimePoint> reopenAt_;
  std::chrono::seconds reopenPause_ = kFirstReopenPause;
  TimePoint upSince_{};
  // Whether the current outage was logged already.
  bool outageLogged_ = false;
  // When the read after an opening is due; none once it is made.
  std::optional<TimePoint> recheckAt_;

  // The sessions as last read or pushed while the stream is up.
  game::Game gameflow_;
  TimePoint gameflowAt_{};
  std::optional<Result<std::optional<champselect::Session>>> champSelect_;
};

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_FEED_H_
