#include "background/feed.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>
#include <utility>

#include "base/deadline.h"
#include "journal/journal.h"
#include "plog/plog.h"

namespace orvik::background {
namespace {

void RealSleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

std::chrono::steady_clock::time_point RealNow() { return std::chrono::steady_clock::now(); }

// Whether `pushed` shows an earlier moment of the same game than `known`.
bool IsOlder(const game::Game& pushed, const game::Game& known) {
  const std::int64_t id = pushed.GameData.GameID;
  if (id == 0 || id != known.GameData.GameID) return false;
  const journal::Moment moment = journal::MomentOf(pushed.Phase);
  return moment != journal::Moment::kNoGame && moment < journal::MomentOf(known.Phase);
}

// Whether two gameflow sessions show the same moment to the watcher: the
// phase, the game, and the champions picked.
bool SameMoment(const game::Game& a, const game::Game& b) {
  if (a.Phase != b.Phase || a.GameData.GameID != b.GameData.GameID) return false;
  const auto& picksA = a.GameData.PlayerChampionSelections;
  const auto& picksB = b.GameData.PlayerChampionSelections;
  return std::equal(
      picksA.begin(), picksA.end(), picksB.begin(), picksB.end(),
      [](const game::PlayerChampionSelection& x, const game::PlayerChampionSelection& y) {
        return x.ChampionID == y.ChampionID && x.Puuid == y.Puuid &&
               x.SummonerInternalName == y.SummonerInternalName;
      });
}

// Rounds of settle: a read, then the changes received by its answer.
constexpr int kSettleRounds = 3;
// The most changes taken in one round; a client pushes a few per moment.
constexpr size_t kMaxSettled = 256;

}  // namespace

Feed::Feed(const lolclient::LoLClient& client, StreamOpener openStream, SleepFn sleep, ClockFn now)
    : client_(client),
      openStream_(std::move(openStream)),
      sleep_(sleep ? std::move(sleep) : SleepFn(RealSleep)),
      now_(now ? std::move(now) : ClockFn(RealNow)) {}

Result<Look> Feed::Next(const Want& want) {
  if (stream_ != nullptr) return streamNext(want);
  if (want.read) return pollRead(want);
  // A long pause (10 s while a game runs) does not put off the stream's
  // reopening: the pause ends when it is due, and the look is read then.
  std::chrono::seconds pause = want.pause;
  if (openStream_ && reopenAt_.has_value() && pause.count() > 0) {
    const std::chrono::seconds untilDue =
        std::chrono::ceil<std::chrono::seconds>(*reopenAt_ - now_());
    pause = std::clamp(untilDue, std::chrono::seconds(0), pause);
  }
  if (pause.count() > 0) sleep_(pause);
  if (reopenIfDue()) return catchUp(want);
  return pollRead(want);
}

bool Feed::reopenIfDue() {
  if (!openStream_) return false;
  const TimePoint now = now_();
  if (reopenAt_.has_value() && now < *reopenAt_) return false;

  Result<std::unique_ptr<lolclient::EventStream>> opened = openStream_();
  if (!opened || *opened == nullptr) {
    const Error cause = opened ? Error("no stream") : opened.error();
    if (!outageLogged_) {
      plog::Infof("The client's event stream is refused (%s): asking the client instead\n",
                  cause.message());
      outageLogged_ = true;
    }
    reopenAt_ = now + nextReopenPause();
    return false;
  }
  stream_ = std::move(*opened);
  upSince_ = now;
  recheckAt_ = now + kSubscriptionRecheck;
  outageLogged_ = false;
  plog::Infof("Following the client's event stream\n");
  return true;
}

void Feed::lose(const Error& cause) {
  stream_.reset();  // closes it
  pending_.clear();
  recheckAt_.reset();
  const TimePoint now = now_();
  // A stream that stayed up a good while was no flap: begin the pauses afresh.
  if (now - upSince_ >= kMaxReopenPause) reopenPause_ = kFirstReopenPause;
  plog::Infof("The client's event stream is lost (%s): asking the client instead\n",
              cause.message());
  outageLogged_ = true;
  reopenAt_ = now + nextReopenPause();
}

std::chrono::seconds Feed::nextReopenPause() {
  const std::chrono::seconds pause = reopenPause_;
  reopenPause_ = std::min(reopenPause_ * 2, std::chrono::seconds(kMaxReopenPause));
  return pause;
}

Result<Look> Feed::pollRead(const Want& want) {
  Result<game::Game> session = client_.GetGameSession();
  if (!session) return session.error();
  Look look{std::move(*session), std::nullopt};
  if (want.champSelect && look.gameflow.GetPhase() == game::Phase_CHAMP_SELECT) {
    look.champSelect = client_.GetChampSelectSession();
  }
  return look;
}

Result<Look> Feed::catchUp(const Want& want) {
  if (Status read = readGameflow(); !read) return read.error();
  champSelect_ = client_.GetChampSelectSession();
  if (Status settled = settle(); !settled) return settled.error();
  return latest(want);
}

Status Feed::settle() {
  for (int round = 0; round < kSettleRounds && stream_ != nullptr; ++round) {
    if (Status taken = takeReceived(); !taken) {
      lose(taken.error());  // the reads stand; the next look polls
      return OkStatus();
    }
    const std::deque<lolclient::SessionEvent> received = std::exchange(pending_, {});
    const lolclient::SessionEvent* lastGameflow = nullptr;
    bool champSelect = false;
    for (const lolclient::SessionEvent& event : received) {
      if (event.resource == lolclient::SessionEvent::Resource::kGameflow) {
        lastGameflow = &event;
      } else {
        champSelect = true;
      }
    }
    if (!received.empty()) {
      plog::Debugf("Dropping %d changes received by the answer to a read\n", received.size());
    }
    const bool gameflowAgain =
        lastGameflow != nullptr &&
        (lastGameflow->unreadable.has_value() ||
         !SameMoment(lastGameflow->gameflow.value_or(game::Game()), gameflow_));
    if (gameflowAgain) {
      if (Status read = readGameflow(); !read) return read;
    }
    // The read after them is newer than every change taken.
    if (champSelect) champSelect_ = client_.GetChampSelectSession();
    if (!gameflowAgain && !champSelect) break;
  }
  return OkStatus();
}

Status Feed::readGameflow() {
  Result<game::Game> session = client_.GetGameSession();
  if (!session) return session.error();
  gameflow_ = std::move(*session);
  gameflowAt_ = now_();
  return OkStatus();
}

Result<Look> Feed::streamNext(const Want& want) {
  // How long to wait for a pushed change: the champion-number retry waits
  // its pause for a gameflow session; a look at once takes only a change
  // already waiting; otherwise any change is awaited until the gameflow
  // session is due for its safety read.
  if (want.read) {
    if (Status read = readGameflowSettled(); !read) return read.error();
    return latest(want);
  }
  const bool atOnce = !want.fresh && want.pause.count() == 0;
  const TimePoint deadline = want.fresh ? now_() + want.pause
                             : atOnce   ? now_()
                                        : gameflowAt_ + kSafetyRead;
  for (;;) {
    // The read after the opening, when it falls due before the deadline.
    const bool rechecking = recheckAt_.has_value() && *recheckAt_ < deadline;
    const TimePoint until = rechecking ? *recheckAt_ : deadline;
    Result<std::optional<lolclient::SessionEvent>> event = nextEvent(TimeLeft(until, now_()));
    if (!event) {
      lose(event.error());
      return pollRead(want);
    }
    if (event->has_value()) {
      Result<bool> gameflow = absorb(std::move(**event));
      if (!gameflow) return gameflow.error();
      if (*gameflow || !want.fresh) return latest(want);
      continue;
    }
    if (rechecking && now_() >= until) {
      if (Status read = recheck(); !read) return read.error();
      return latest(want);
    }
    if (now_() >= deadline) break;
  }
  // Nothing came in time: the retry and the safety read read the gameflow
  // session; a look at once takes the latest sessions as they are.
  if (!atOnce) {
    if (Status read = readGameflowSettled(); !read) return read.error();
  }
  return latest(want);
}

Status Feed::readGameflowSettled() {
  if (Status read = readGameflow(); !read) return read;
  return settle();
}

Status Feed::takeReceived() {
  if (pending_.size() >= kMaxSettled) return OkStatus();
  Result<std::vector<lolclient::SessionEvent>> received = stream_->TakeReceived(kMaxSettled);
  if (!received) return received.error();
  for (lolclient::SessionEvent& event : *received) pending_.push_back(std::move(event));
  return OkStatus();
}

Result<std::optional<lolclient::SessionEvent>> Feed::nextEvent(std::chrono::milliseconds timeout) {
  if (pending_.empty()) {
    Result<std::optional<lolclient::SessionEvent>> next = stream_->Next(timeout);
    if (!next || !next->has_value()) return next;
    pending_.push_back(std::move(**next));
  }
  lolclient::SessionEvent event = std::move(pending_.front());
  pending_.pop_front();
  if (event.resource != lolclient::SessionEvent::Resource::kChampSelect) return {std::move(event)};
  // Changes of champion select that wait together (a flood of trades while
  // a write was in flight) are one look: the latest.
  if (Status taken = takeReceived(); !taken) return taken.error();
  size_t passed = 0;
  while (!pending_.empty() &&
         pending_.front().resource == lolclient::SessionEvent::Resource::kChampSelect) {
    event = std::move(pending_.front());
    pending_.pop_front();
    ++passed;
  }
  if (passed > 0) plog::Debugf("Passing over %d changes of champion select\n", passed);
  return {std::move(event)};
}

Status Feed::recheck() {
  recheckAt_.reset();
  if (Status read = readGameflow(); !read) return read;
  if (gameflow_.GetPhase() == game::Phase_CHAMP_SELECT) {
    champSelect_ = client_.GetChampSelectSession();
  }
  return settle();
}

Result<bool> Feed::absorb(lolclient::SessionEvent event) {
  const bool gameflow = event.resource == lolclient::SessionEvent::Resource::kGameflow;
  if (event.unreadable.has_value()) {
    // The session's shape changed: read it, which fails as polling would.
    if (!gameflow) {
      champSelect_ = client_.GetChampSelectSession();
      return false;
    }
    if (Status read = readGameflow(); !read) return read.error();
    return true;
  }
  if (!gameflow) {
    champSelect_ = Result<std::optional<champselect::Session>>(std::move(event.champSelect));
    return false;
  }
  // Deleted: no session, as the client's 404 gives an empty phase.
  game::Game session = event.gameflow.has_value() ? std::move(*event.gameflow) : game::Game();
  if (IsOlder(session, gameflow_)) {
    // Queued before a read that already showed a later moment of the game.
    plog::Debugf("Skipping a late event of the game: phase %s after %s\n", session.Phase,
                 gameflow_.Phase);
    return false;
  }
  gameflow_ = std::move(session);
  gameflowAt_ = now_();
  return true;
}

Look Feed::latest(const Want& want) const {
  Look look{gameflow_, std::nullopt};
  if (want.champSelect && look.gameflow.GetPhase() == game::Phase_CHAMP_SELECT) {
    look.champSelect = champSelect_;
  }
  return look;
}

}  // namespace orvik::background
