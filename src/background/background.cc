#include "background/background.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <fmt/printf.h>

#include "aftergame/aftergame.h"
#include "aftergame/keep.h"
#include "champselect/champselect.h"
#include "gamesettings/change_lines.h"
#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "http/client.h"
#include "plog/plog.h"
#include "settingsdb/file_name.h"

namespace orvik::background {
namespace {

constexpr std::chrono::seconds kStartPollInterval{1};
constexpr std::chrono::seconds kChampionRetryInterval{1};
constexpr std::chrono::seconds kEndPollInterval{10};
// The pause before a default that did not go back after a game is written
// again.
constexpr std::chrono::seconds kPutBackRetry{2};
// Retries of the champion number after which the champion locked in for the
// game is taken.
constexpr int kLockedInFallbackRetries = 5;
// The phase in which the game launches; in modes without champion select
// the first one that names the player's champion. Not one of the phases
// that GetPhase tells apart.
constexpr char kGameLaunchPhase[] = "GameStart";

}  // namespace

Background::Background(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
                       const summoner::Summoner& summoner,
                       const datadragon::ChampionMap& championMap, SleepFn sleep,
                       std::shared_ptr<aftergame::KeptSettings> kept, std::FILE* out,
                       StreamOpener openStream, ClockFn now,
                       std::chrono::milliseconds earlyRequestTimeout,
                       std::shared_ptr<journal::Journal> journal,
                       std::shared_ptr<const groups::Groups> groups)
    : lolClient_(lolClient),
      settingsDB_(settingsDB),
      summoner_(summoner),
      championMap_(championMap),
      kept_(kept ? std::move(kept) : std::make_shared<aftergame::KeptSettings>()),
      out_(out),
      feed_(lolClient, std::move(openStream), std::move(sleep), std::move(now)),
      earlyRequestTimeout_(earlyRequestTimeout),
      journal_(journal ? std::move(journal) : std::make_shared<journal::Journal>()),
      groups_(std::move(groups)) {}

Status Background::Loop() {
  for (;;) {
    Result<const datadragon::models::Champion*> champion = WaitForGameStart();
    if (!champion) {
      return Errorf("failed to wait for game start: %s", champion.error().message());
    }
    kept_->NoteGameOn();
    if (!resumed_) {
      if (Status applied = applyAtStart(**champion); !applied) return applied;
    }
    Status ended = WaitForGameEnd();
    if (!ended) {
      return Errorf("failed to wait for game to end: %s", ended.error().message());
    }
    afterGame();
    // A champion the catalogue did not know: the next pass reads it again.
    if (!unknown_.empty()) {
      return Errorf("the champion catalogue does not know champion number %s: reading it again",
                    unknown_.begin()->first);
    }
  }
}

Result<Background::ChosenSet> Background::chooseSet(const datadragon::models::Champion& champion) {
  // A champion the catalogue does not know has no set of its own.
  const bool known = unknown_.count(champion.Key) == 0 || &unknown_.at(champion.Key) != &champion;
  // Membership wins over the champion's own set, while the group's is saved.
  // A set that cannot be used (it does not decode, it cannot be read) is
  // passed over for the next, named in the log: the default rather than the
  // last champion's keys.
  std::optional<std::string> set = known && groups_ ? groups_->SetOf(champion.Name) : std::nullopt;
  if (set.has_value()) {
    Result<std::optional<gamesettings::GameSettings>> shared = settingsDB_.GetSettings(*set);
    if (!shared) {
      plog::ErrorfWithBackup(
          "The settings saved as \"%s\" cannot be used (%s): using %s's own "
          "or the default settings instead\n",
          *set, shared.error().message(), champion.Name);
    } else if (shared->has_value()) {
      return ChosenSet{*set, true, true, std::move(*shared)};
    }
  }
  if (known) {
    Result<std::optional<gamesettings::GameSettings>> own = settingsDB_.GetSettings(champion.Name);
    if (!own) {
      plog::ErrorfWithBackup(
          "The settings saved for %s cannot be used (%s): using the default settings instead\n",
          champion.Name, own.error().message());
    } else if (own->has_value()) {
      return ChosenSet{champion.Name, true, false, std::move(*own)};
    }
  }
  Result<std::optional<gamesettings::GameSettings>> defaults = settingsDB_.GetDefaultSettings();
  if (!defaults) return defaults.error();
  return ChosenSet{std::string(settingsdb::kDefaultName), false, false, std::move(*defaults)};
}

Status Background::applyAtStart(const datadragon::models::Champion& champion) {
  // A new game: what the last one changed is no longer offered.
  kept_->Forget();

  Result<ChosenSet> chosen = chooseSet(champion);
  if (!chosen) {
    return Errorf("unable to get settings for chosen champion: %s", chosen.error().message());
  }
  // Logged before the patch, so that it shows also when the patch fails.
  if (chosen->group) {
    plog::Infof("Champion settings applied: %s's settings (for %s)\n", shownSet(chosen->name),
                champion.Name);
  } else {
    plog::Infof(chosen->own ? "Champion settings applied\n"
                            : "No champion-specific settings: using default settings\n");
  }
  const std::string& set = chosen->name;
  const std::optional<gamesettings::GameSettings>& document = chosen->document;

  // Recorded before the patch, with what the client holds before it: a run
  // that ends during it, or right after it before the read-back is
  // recorded, and a patch whose answer or read-back failed (the client may
  // have taken it), leave a game whose next look tells whether the set went
  // in (startApplyMissing), instead of writing it again over what the player
  // may have changed since.
  Result<std::optional<gamesettings::GameSettings>> held = lolClient_.GetGameSettings();
  // A lone failed read is read again at once: failing here ends the watcher,
  // and the game waits for the next pass to get its set.
  if (!held) held = lolClient_.GetGameSettings();
  if (!held) return Errorf("unable to change game settings: %s", held.error().message());
  journal::Entry entry = entryOf(gameId_, journal::Moment::kRunning, champion, set, std::nullopt);
  entry.before = *held;
  journal_->Record(entry);
  reached("start recorded");
  // That read is the write's own first reading: GET, PATCH, GET.
  std::optional<gamesettings::GameSettings> readBack;
  Status patched = lolClient_.PatchGameSettingsMultiple(document, &readBack, &*held);
  if (!patched) return Errorf("unable to change game settings: %s", patched.error().message());
  reached("start patched");
  // A "/apply" typed before this apply no longer counts; one typed from now
  // on does (taken before the journal's write, which takes a moment).
  (void)kept_->TakeApplied();
  kept_->NotePutIn({champion.Name, set, document, "the game's start"});
  entry.readBack = std::move(readBack);
  journal_->Record(std::move(entry));
  reached("start read back recorded");
  return OkStatus();
}

std::string Background::shownSet(const std::string& set) const {
  for (const auto& [key, champion] : championMap_) {
    if (settingsdb::SameChampionName(champion.Name, set)) return champion.Name;
  }
  return set;
}

journal::Entry Background::entryOf(
    std::int64_t gameId, journal::Moment stage, const datadragon::models::Champion& champion,
    const std::string& set,
    std::optional<std::optional<gamesettings::GameSettings>> readBack) const {
  journal::Entry entry;
  entry.gameId = gameId;
  entry.stage = stage;
  entry.champion = champion.Name;
  entry.set = set;
  entry.readBack = std::move(readBack);
  entry.puuid = summoner_.Puuid;
  entry.client = lolClient_.url();
  return entry;
}

Result<const datadragon::models::Champion*> Background::WaitForGameStart() {
  waitForStart();
  resumed_ = false;
  if (Status reached = runUntil(State::kStarted); !reached) return reached.error();
  return champion_;
}

Status Background::WaitForGameEnd() {
  state_ = State::kWaitingForEnd;
  want_ = Want{};
  if (Status reached = runUntil(State::kEnded); !reached) return reached;
  plog::Infof("Game finished\n");
  return OkStatus();
}

Status Background::runUntil(State until) {
  while (state_ != until) {
    Result<Look> look = feed_.Next(want_);
    if (!look) return look.error();
    if (Status stepped = step(*look); !stepped) return stepped;
  }
  return OkStatus();
}

std::int64_t Background::GameIdOf(const Look& look) {
  const std::int64_t id = look.gameflow.GameData.GameID;
  if (id != 0 || !look.champSelect.has_value() || !look.champSelect->has_value() ||
      !(*look.champSelect)->has_value()) {
    return id;
  }
  return (**look.champSelect)->GameID;
}

Status Background::step(const Look& look) {
  // An entry that names an account is judged only once this one is known
  // (before the player logs in there is no game to judge it by anyway); an
  // entry of another account is then set aside.
  if (!loggedIn() && journal_->openNamesAccount()) {
    refreshEmptySummoner(/*quiet=*/true);
    if (!loggedIn()) {
      plog::Debugf("Not logged in yet: the game of the journal waits for its account\n");
      if (state_ == State::kWaitingForStart) logNoGame();
      want_.fresh = false;
      want_.pause = kStartPollInterval;
      return OkStatus();
    }
  }
  journal_->Claim(summoner_.Puuid);
  // The offer of the last game's report, made again by a new run until the
  // next game; one that names an account waits until this one is known.
  if (!loggedIn() && journal_->inheritedOfferNamesAccount()) refreshEmptySummoner(/*quiet=*/true);
  if (loggedIn() || !journal_->inheritedOfferNamesAccount()) {
    if (std::optional<journal::Offer> offer = journal_->TakeInheritedOffer()) {
      reofferAfterRestart(*offer);
    }
  }
  // The look asked for is taken; the next one is asked anew.
  want_.read = false;
  journal::Verdict verdict = journal_->Judge(look.gameflow.Phase, GameIdOf(look));
  if (verdict == journal::Verdict::kOver && !endConfirmed(look)) return OkStatus();
  if (journal::MomentOf(look.gameflow.Phase) == journal::Moment::kRunning) sawGameRun_ = true;
  if (verdict != journal::Verdict::kAway) {
    awaySince_.reset();
    confirmingAway_ = false;
  } else if (sawGameRun_ || journal_->open()->client == lolClient_.url()) {
    // A client that has shown a game running to this watcher has not
    // restarted since (a restart ends the pass), nor has the client the
    // game's entry was written against (a restarted client listens on
    // another port): one more read, at once, settles it (a pushed deletion
    // may be a moment's).
    if (!confirmingAway_) {
      confirmingAway_ = true;
      plog::Debugf("No session while the game with %s runs: reading it again\n",
                   journal_->open()->champion);
      want_.read = true;
      return OkStatus();
    }
    confirmingAway_ = false;
    verdict = journal::Verdict::kOver;
  } else {
    const std::chrono::steady_clock::time_point now = feed_.now();
    if (!awaySince_.has_value()) awaySince_ = now;
    // The client may be one that restarted and has not found the game yet;
    // so may the client of an entry left by an earlier run of the program
    // (Orvik started again while the client restarts).
    if (now - *awaySince_ < kClientRestartWindow) {
      plog::Debugf("No session while the game with %s runs: perhaps the client restarts\n",
                   journal_->open()->champion);
      if (state_ == State::kWaitingForStart) logNoGame();
      want_.fresh = false;
      want_.pause = state_ == State::kWaitingForEnd ? kEndPollInterval : kStartPollInterval;
      return OkStatus();
    }
    plog::Infof("No session for %d seconds: the game with %s is over\n",
                std::chrono::duration_cast<std::chrono::seconds>(now - *awaySince_).count(),
                journal_->open()->champion);
    awaySince_.reset();
    verdict = journal::Verdict::kOver;
  }
  switch (verdict) {
    case journal::Verdict::kStale:
      plog::Debugf("Skipping a look older than what is known: phase %s of game %d\n",
                   look.gameflow.Phase, GameIdOf(look));
      if (state_ == State::kWaitingForStart) logNoGame();
      // Wait for a later change rather than look again at once.
      if (want_.pause.count() == 0 && !want_.fresh) {
        want_.pause = state_ == State::kWaitingForEnd ? kEndPollInterval : kStartPollInterval;
      }
      return OkStatus();
    case journal::Verdict::kOver:
      if (state_ == State::kWaitingForEnd) {
        state_ = State::kEnded;
        return OkStatus();
      }
      if (journal_->open()->reported && beginsAnotherGame(look)) {
        // A default still to go back: the next champion select or game puts
        // its own set in.
        plog::Infof(
            "The default settings did not go back after the game with %s before the "
            "next one\n",
            journal_->open()->champion);
        putBackFailing_ = false;
        journal_->Close();
        break;
      }
      // A champion select that ended without a game, or an end not seen, or
      // a default still to go back.
      afterGame();
      break;
    case journal::Verdict::kCurrent:
      // This run sees the entry's champion select or game go on.
      journal_->Follow();
      break;
    case journal::Verdict::kNew:
    case journal::Verdict::kAway:
      break;
  }
  switch (state_) {
    case State::kWaitingForStart: {
      Status decided = onWaitingForStart(look);
      // A default still to go back is written again at the next look, which
      // comes within kPutBackRetry also while the stream is quiet.
      want_.fresh = journal_->open().has_value() && journal_->open()->reported;
      if (want_.fresh) want_.pause = std::max(want_.pause, kPutBackRetry);
      return decided;
    }
    case State::kResolvingChampion:
      return onResolvingChampion(look.gameflow);
    case State::kWaitingForEnd:
      onWaitingForEnd(look.gameflow);
      return OkStatus();
    case State::kStarted:
    case State::kEnded:
      break;  // left by Loop, not by a look
  }
  return OkStatus();
}

bool Background::beginsAnotherGame(const Look& look) const {
  const journal::Moment moment = journal::MomentOf(look.gameflow.Phase);
  if (moment == journal::Moment::kNoGame || moment == journal::Moment::kOver) return false;
  const std::int64_t id = GameIdOf(look);
  return id == 0 || id != journal_->open()->gameId;
}

bool Background::endConfirmed(const Look& look) {
  const std::optional<journal::Entry>& open = journal_->open();
  const bool running =
      open.has_value() && open->stage == journal::Moment::kRunning && !open->ending;
  if (!running || journal::MomentOf(look.gameflow.Phase) == journal::Moment::kOver ||
      confirmingEnd_) {
    confirmingEnd_ = false;
    return true;
  }
  confirmingEnd_ = true;
  plog::Debugf("Phase %s while the game with %s runs: reading it again\n", look.gameflow.Phase,
               open->champion);
  want_.read = true;
  return false;
}

void Background::logNoGame() {
  if (feed_.streaming()) {
    // Each pushed change is a look: one line a second at most.
    const std::chrono::steady_clock::time_point now = feed_.now();
    if (lastNoGameLine_.has_value() && now - *lastNoGameLine_ < kStartPollInterval) return;
    lastNoGameLine_ = now;
  }
  plog::Periodicf("No game started\n");
}

void Background::waitForStart() {
  state_ = State::kWaitingForStart;
  // The first look of each wait says so: a game has just ended.
  lastNoGameLine_.reset();
  lastPhase_.clear();
  want_ = Want{std::chrono::seconds(0), /*champSelect=*/true, /*fresh=*/false};
}

Status Background::onWaitingForStart(const Look& look) {
  const game::Game& session = look.gameflow;
  const int phase = session.GetPhase();
  const std::int64_t gameId = GameIdOf(look);
  if (phase == game::Phase_IN_PROGRESS) {
    const std::optional<journal::Entry>& open = journal_->open();
    if (open.has_value() && open->stage == journal::Moment::kRunning &&
        journal_->Judge(session.Phase, gameId) == journal::Verdict::kCurrent) {
      Result<bool> missing = startApplyMissing(*open);
      if (!missing) return missing.error();
      if (!*missing) return resume(*journal_->open());
    }
    gameId_ = gameId;
    return beginResolving(session);
  }

  bool applied = false;
  if (phase == game::Phase_CHAMP_SELECT) {
    if (lastPhase_ != session.Phase) forgetPreparedGame();  // a new champion select
    if (look.champSelect.has_value()) applied = watchChampSelect(*look.champSelect, gameId);
  } else if (session.Phase == kGameLaunchPhase) {
    applied = watchGameLaunch(session, gameId);
  } else {
    forgetPreparedGame();
  }
  lastPhase_ = session.Phase;
  logNoGame();
  // An apply took up to two requests' time: look for a later change at once.
  want_.pause = applied ? std::chrono::seconds(0) : kStartPollInterval;
  return OkStatus();
}

Status Background::beginResolving(const game::Game& session) {
  refreshEmptySummoner();
  lockedInForGame_ = lockedIn_;
  forgetPreparedGame();

  std::string championNumber =
      session.GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  if (!championNumber.empty()) return started(championNumber);
  state_ = State::kResolvingChampion;
  retries_ = 0;
  retryOrFallBack();
  return OkStatus();
}

Status Background::onResolvingChampion(const game::Game& session) {
  if (session.GetPhase() != game::Phase_IN_PROGRESS) {
    plog::Infof("Game finished before its champion was known\n");
    waitForStart();
    return OkStatus();
  }
  std::string championNumber =
      session.GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  if (!championNumber.empty()) return started(championNumber);
  ++retries_;
  retryOrFallBack();
  return OkStatus();
}

void Background::retryOrFallBack() {
  if (lockedInForGame_ != nullptr && retries_ == kLockedInFallbackRetries) {
    plog::Infof("The game does not name your champion: using the one locked in, %s\n",
                lockedInForGame_->Name);
    startedWith(*lockedInForGame_);
    return;
  }
  plog::Debugf("Failed to get current champion: trying again in 1 second");
  want_ = Want{kChampionRetryInterval, /*champSelect=*/false, /*fresh=*/true};
}

Status Background::started(const std::string& number) {
  startedWith(championOf(number));
  return OkStatus();
}

const datadragon::models::Champion& Background::championOf(const std::string& number) {
  if (auto found = championMap_.find(number); found != championMap_.end()) return found->second;
  auto [standIn, added] = unknown_.try_emplace(number);
  if (added) {
    standIn->second.Key = number;
    standIn->second.Name = "champion " + number;
    plog::Infof(
        "The champion catalogue does not know champion number %s (new this patch?): "
        "the default settings go in for it, and the catalogue is read again after "
        "the game\n",
        number);
  }
  return standIn->second;
}

void Background::startedWith(const datadragon::models::Champion& champion) {
  champion_ = &champion;
  plog::Infof("Game started. Chosen champ: %s\n", champion.Name);
  state_ = State::kStarted;
}

Status Background::resume(const journal::Entry& entry) {
  forgetPreparedGame();
  resumed_ = true;
  champion_ = nullptr;
  for (const auto& [key, champion] : championMap_) {
    if (champion.Name == entry.champion) champion_ = &champion;
  }
  plog::Infof("Game in progress with %s, whose settings went in at its start\n", entry.champion);
  notePutInByAnEarlierRun(entry);
  state_ = State::kStarted;
  return OkStatus();
}

void Background::notePutInByAnEarlierRun(const journal::Entry& entry) {
  if (entry.set == settingsdb::kDefaultName) return;
  Result<std::optional<gamesettings::GameSettings>> set = settingsDB_.GetSettings(entry.set);
  if (!set || !set->has_value()) return;
  kept_->NotePutIn({entry.champion, entry.set, std::move(*set),
                    entry.stage == journal::Moment::kRunning ? "the game's start" : "lock-in"});
}

Result<bool> Background::startApplyMissing(const journal::Entry& entry) {
  if (entry.readBack.has_value() || !entry.before.has_value()) return false;
  Result<std::optional<gamesettings::GameSettings>> set = settingsDB_.GetSettings(entry.set);
  if (!set) return set.error();
  Result<std::optional<gamesettings::GameSettings>> held = lolClient_.GetGameSettings();
  if (!held) return held.error();
  if (gamesettings::Holds(*held, *set)) {
    journal::Entry confirmed = entry;
    confirmed.readBack = std::move(*held);
    journal_->Record(std::move(confirmed));
    plog::Infof("The settings of the game with %s were in place\n", entry.champion);
    return false;
  }
  if (*held == *entry.before) {
    plog::Infof("The settings of the game with %s did not go in: applying them again\n",
                entry.champion);
    return true;
  }
  // Neither: changed by the player since; the game's end compares them with
  // the set written.
  return false;
}

void Background::onWaitingForEnd(const game::Game& session) {
  if (aftergame::EndsGame(session.Phase)) {
    state_ = State::kEnded;
    return;
  }
  want_ = Want{kEndPollInterval, /*champSelect=*/false, /*fresh=*/false};
}

bool Background::watchChampSelect(const Result<std::optional<champselect::Session>>& read,
                                  std::int64_t gameId) {
  if (!read) {
    plog::ErrorfWithBackup("Unable to read champion select: %s\n", read.error().message());
    return false;
  }
  if (!read->has_value()) return false;  // over, or not yet begun
  const std::int64_t number = champselect::PlayerChampionID(**read);
  if (number == 0) return false;
  const std::string key = std::to_string(number);
  if (key == preparedChampion_) return false;

  preparedChampion_ = key;
  preparedTaken_ = false;
  lockedIn_ = &championOf(key);
  plog::Infof("Champion locked in: %s\n", lockedIn_->Name);
  preparedTaken_ = applyEarly(*lockedIn_, "lock-in", gameId);
  return true;
}

bool Background::watchGameLaunch(const game::Game& session, std::int64_t gameId) {
  if (launchHandled_) return false;
  refreshEmptySummoner();
  std::string number =
      session.GetChampionNumberForSummoner(summoner_.InternalName, summoner_.Puuid);
  if (number.empty()) return false;  // perhaps in the next session
  launchHandled_ = true;
  // Already in from champion select.
  if (number == preparedChampion_ && preparedTaken_) return false;
  const datadragon::models::Champion& champion = championOf(number);
  preparedChampion_ = number;
  plog::Infof("Game launching. Chosen champ: %s\n", champion.Name);
  preparedTaken_ = applyEarly(champion, "game launch", gameId);
  return true;
}

bool Background::applyEarly(const datadragon::models::Champion& champion, const char* when,
                            std::int64_t gameId) {
  Result<ChosenSet> chosen = chooseSet(champion);
  if (!chosen) {
    plog::ErrorfWithBackup("Unable to apply settings at %s: %s\n", when, chosen.error().message());
    return false;
  }
  const std::string what =
      chosen->group ? fmt::sprintf("%s's settings (for %s)", shownSet(chosen->name), champion.Name)
      : chosen->own ? champion.Name + "'s settings"
                    : fmt::sprintf("the default settings (none saved for %s)", champion.Name);
  const std::string& set = chosen->name;
  const std::optional<gamesettings::GameSettings>& document = chosen->document;

  // Recorded before the patch, so that a run that ends during it (killed
  // right after the client took the set) still puts the default back after
  // a dodge; and again once the patch is answered, also when it failed: the
  // client may hold the set all the same.
  journal_->Record(entryOf(gameId, journal::Moment::kChampSelect, champion, set, std::nullopt));
  reached("early apply recorded");
  Result<lolclient::LoLClient::ReadBack> confirmed =
      lolClient_.PatchGameSettingsOnce(document, earlyRequestTimeout_);
  reached("early apply patched");
  std::optional<std::optional<gamesettings::GameSettings>> readBack;
  if (confirmed && confirmed->settings) readBack = *confirmed->settings;
  journal_->Record(entryOf(gameId, journal::Moment::kChampSelect, champion, set, readBack));
  reached("early apply read back recorded");
  if (!confirmed) {
    plog::ErrorfWithBackup("Unable to apply settings at %s: %s\n", when,
                           confirmed.error().message());
    return false;
  }
  kept_->NotePutIn({champion.Name, set, document, when});
  if (confirmed->took) {
    plog::Infof("Applied %s at %s: confirmed\n", what, when);
  } else if (confirmed->settings) {
    plog::Infof("Applied %s at %s: not confirmed yet\n", what, when);
  } else {
    plog::ErrorfWithBackup(
        "Applied %s at %s, but the client's settings could not be read back: %s\n", what, when,
        confirmed->settings.error().message());
  }
  saveToAccount(earlyRequestTimeout_);
  reached("early apply saved");
  return true;
}

void Background::afterGame() {
  kept_->NoteGameOver();
  // Whatever comes next (a new champion select, a game launch) starts
  // afresh: nothing prepared for this one carries over.
  forgetPreparedGame();
  if (!journal_->open().has_value()) return;
  journal::Entry entry = *journal_->open();
  const bool inherited = journal_->inherited();
  bool away = inherited;
  const bool game = entry.stage == journal::Moment::kRunning;
  if (entry.ending && entry.reported) {
    finishPutBack(entry, game ? "the game" : "champion select");
    return;
  }
  if (inherited) {
    plog::Infof(game ? "The game with %s ended while Orvik was not running\n"
                     : "Champion select with %s ended while Orvik was not running\n",
                entry.champion);
    // What the client may still hold; the default put back below replaces it.
    notePutInByAnEarlierRun(entry);
  } else if (!game && !entry.ending) {
    plog::Infof("Champion select ended without a game\n");
  }
  // What the log lines of this step say it follows.
  const char* const after = game ? "the game" : "champion select";

  Result<std::optional<gamesettings::GameSettings>> held = lolClient_.GetGameSettings();
  // A failed read is read again once: the default put back over settings not
  // read would lose what the player changed during the game for good.
  if (!held) held = lolClient_.GetGameSettings();
  // Recorded at once, with what the client held at the end: a run stopped
  // from here on leaves a step that the next run finishes (its report, the
  // default put back), rather than a game whose rebind it would take for a
  // change made while it was not running.
  const bool endRecorded = held && (!entry.ending || !entry.atEnd.has_value());
  if (endRecorded) {
    journal::Entry ending = entry;
    ending.ending = true;
    ending.atEnd = *held;
    journal_->Record(std::move(ending));
    reached("after-game step recorded");
  }
  Result<std::optional<gamesettings::GameSettings>> defaults = settingsDB_.GetDefaultSettings();
  // Whether the client holds the stored default.
  const bool holdsDefault =
      held && defaults && defaults->has_value() && gamesettings::Holds(*held, *defaults);

  // A run stopped in this step after its report, which "/keep" answered:
  // the set "/keep" saves to (the champion's, its group's, or the default)
  // holds what the client held at the end, which the game had changed. The
  // step is finished without offering that change again.
  if (entry.ending && offerTaken(entry)) {
    plog::Infof("The change of %s with %s was kept before Orvik stopped\n", after, entry.champion);
    // A default that went in before the stop stays, with any change the
    // player made to it since; a default that "/keep" replaced goes in.
    const bool keptAsDefault = defaults && defaults->has_value() && **defaults == **entry.atEnd;
    if (holdsDefault || (entry.defaultIn && !keptAsDefault)) {
      saveToAccount(http::kLocalApiTimeout);
    } else if (defaults && defaults->has_value()) {
      putDefaultBack(**defaults, after);
    }
    journal_->Close();
    return;
  }

  std::optional<std::optional<gamesettings::GameSettings>> startedWith = entry.readBack;
  bool knownBaseline = entry.readBack.has_value();
  // What the step compares with the game's start: the client's settings now,
  // or as they were at the end.
  Result<std::optional<gamesettings::GameSettings>> seen = held;
  bool seenHoldsDefault = holdsDefault;
  // Whether an earlier run put the default back already.
  bool defaultBack = false;
  if (entry.ending) {
    // A run was stopped while it put the default back after this game.
    const bool untouched = entry.atEnd.has_value() && held && *held == *entry.atEnd;
    // The default went in, and the player may have changed it since: that
    // change is made between games, and is neither reported nor undone.
    if (holdsDefault || (entry.defaultIn && !untouched)) {
      plog::Infof("The default settings went back after %s with %s\n", after, entry.champion);
      saveToAccount(http::kLocalApiTimeout);
      if (!entry.atEnd.has_value()) {
        journal_->Close();
        return;
      }
      // The offer of what the game changed died with that run: it is made
      // again, from what the client held at the end.
      defaultBack = true;
      away = false;
      seen = *entry.atEnd;
      seenHoldsDefault =
          defaults && defaults->has_value() && gamesettings::Holds(*entry.atEnd, *defaults);
    } else if (untouched) {
      // Untouched since the game's end (or the default did not take): the
      // step is made again, as then.
      away = false;
    } else {
      // Changed since the game's end: the player's, and left alone. The
      // report lists what "/keep" would save: everything since the game's
      // start (its rebinds too), or since its end when the start is not
      // known.
      away = true;
      if (!knownBaseline) startedWith = entry.atEnd;
      knownBaseline = true;
    }
  }
  // A set put in from the console during the game is the last apply: the
  // game went on with it.
  if (std::optional<gamesettings::GameSettings> byHand = kept_->TakeApplied()) {
    startedWith = std::optional<gamesettings::GameSettings>(std::move(*byHand));
    knownBaseline = true;
  }
  if (!knownBaseline && (away || game)) {
    // The apply's outcome was never recorded (the run that made it ended,
    // or its read-back failed). A client that holds what it held before
    // the apply, or the default, has nothing of the player's to report;
    // otherwise the baseline is the set written.
    if (seen && ((entry.before.has_value() && *seen == *entry.before) || seenHoldsDefault)) {
      startedWith = *seen;
    } else {
      Result<std::optional<gamesettings::GameSettings>> set = settingsDB_.GetSettings(entry.set);
      if (set) startedWith = std::move(*set);
    }
  }
  aftergame::GameEnd end{
      entry.champion, std::move(startedWith), std::move(seen), std::move(defaults), away,
      entry.set};
  if (!end.afterEnd) {
    plog::ErrorfWithBackup("Unable to read your settings after %s: %s\n", after,
                           end.afterEnd.error().message());
  }
  if (!end.defaults) {
    plog::ErrorfWithBackup("Unable to read the default settings after %s: %s\n", after,
                           end.defaults.error().message());
  }

  aftergame::Decision decision = aftergame::Decide(end);
  if (defaultBack) decision.putBack.reset();
  std::optional<journal::Offer> offer;
  if (decision.changed) {
    reportChange(*decision.changed, entry, away);
    // The offer outlives this step (and this run) until the next game.
    if (end.afterEnd) {
      journal::Entry offered = entry;
      offered.readBack = end.startedWith;
      offered.atEnd = *end.afterEnd;
      offer = journal::Offer{std::move(offered), away};
    }
  }
  if (decision.putBack) {
    // Recorded first when the read at the end failed: a run stopped from
    // here on leaves a step that the next run finishes.
    if (!endRecorded && !entry.ending) {
      entry.ending = true;
      journal_->Record(std::move(entry));
      reached("after-game step recorded");
    }
    if (!putDefaultBack(*decision.putBack, after)) {
      // The step stays open, its report made: only the default is written
      // again, at the next looks, until it goes in or the next champion
      // select begins.
      journal::Entry pending = *journal_->open();
      pending.reported = true;
      if (offer.has_value()) {
        journal_->Record(std::move(pending), std::move(*offer));
      } else {
        journal_->Record(std::move(pending));
      }
      reached("after-game step left open");
      return;
    }
  }
  journal_->Close(std::move(offer));
  reached("after-game step closed");
}

void Background::finishPutBack(const journal::Entry& entry, const char* after) {
  Result<std::optional<gamesettings::GameSettings>> held = lolClient_.GetGameSettings();
  if (!held) return;  // tried again at the next look
  Result<std::optional<gamesettings::GameSettings>> defaults = settingsDB_.GetDefaultSettings();
  if (!defaults || !defaults->has_value() || gamesettings::Holds(*held, **defaults)) {
    putBackFailing_ = false;
    journal_->Close();
    return;
  }
  // Changed since the game's end: the player's doing between games, which
  // stays.
  if (entry.atEnd.has_value() && *held != *entry.atEnd) {
    plog::Infof("Settings changed since %s with %s: the default is not put back over them\n", after,
                entry.champion);
    putBackFailing_ = false;
    journal_->Close();
    return;
  }
  if (putDefaultBack(**defaults, after)) journal_->Close();
}

void Background::reportChange(const aftergame::Changed& changed, const journal::Entry& entry,
                              bool away) {
  const bool game = entry.stage == journal::Moment::kRunning;
  // Kept before the report shows, so a "/keep" typed in answer finds it.
  kept_->Remember(changed);
  const std::string when =
      away   ? fmt::sprintf("while Orvik was not running, after %s with %s",
                          game ? "the game" : "champion select", changed.champion)
      : game ? fmt::sprintf("during the game with %s", changed.champion)
             : fmt::sprintf("during champion select with %s", changed.champion);
  // After a game with a group's set, "/keep" saves into that set.
  const bool groupSet = entry.set != settingsdb::kDefaultName &&
                        !settingsdb::SameChampionName(entry.set, changed.champion);
  const std::string keepFor = groupSet ? fmt::sprintf("\"%s\", the set of %s's group",
                                                      shownSet(entry.set), changed.champion)
                                       : changed.champion;
  std::string report = fmt::sprintf(
      "Settings changed %s. Type \"/keep\" to save these settings for "
      "%s (\"/keep default\" saves them as your default):\n",
      when, keepFor);
  report += gamesettings::FormatChangeLines(changed.changes, changed.before, changed.after);
  report += "\n";
  // Never waits for the console: the journal's step goes on.
  plog::WriteOutput(out_, report);
}

void Background::reofferAfterRestart(const journal::Offer& offer) {
  const journal::Entry& entry = offer.entry;
  // Another account's, or answered by "/keep" before that run stopped.
  if (!entry.puuid.empty() && entry.puuid != summoner_.Puuid) return;
  if (!entry.atEnd.has_value() || offerTaken(entry)) return;
  aftergame::GameEnd end{entry.champion, entry.readBack,
                         *entry.atEnd,   settingsDB_.GetDefaultSettings(),
                         offer.away,     entry.set};
  aftergame::Decision decision = aftergame::Decide(end);
  if (decision.changed) reportChange(*decision.changed, entry, offer.away);
}

bool Background::offerTaken(const journal::Entry& entry) {
  if (!entry.atEnd.has_value() || !entry.atEnd->has_value()) return false;
  const gamesettings::GameSettings& end = **entry.atEnd;
  if (entry.readBack.has_value() && entry.readBack->has_value() && **entry.readBack == end) {
    return false;
  }
  // "/keep" saves the game's changes laid over the set (aftergame/keep.h):
  // a set that holds them took the offer.
  std::optional<aftergame::Changed> changed;
  if (entry.readBack.has_value()) {
    changed = aftergame::Changed{entry.champion, entry.set, *entry.readBack, end,
                                 gamesettings::GetChanges(*entry.readBack, end)};
  }
  for (const std::string& name :
       {entry.champion, entry.set, std::string(settingsdb::kDefaultName)}) {
    Result<std::optional<gamesettings::GameSettings>> set = settingsDB_.GetSettings(name);
    if (!set || !set->has_value()) continue;
    if (**set == end || (changed && aftergame::HoldsChanges(*set, *changed))) return true;
  }
  return false;
}

bool Background::putDefaultBack(const gamesettings::GameSettings& defaults, const char* after) {
  Result<lolclient::LoLClient::ReadBack> written =
      lolClient_.PatchGameSettingsOnce(defaults, http::kLocalApiTimeout);
  if (!written) {
    // Once: the write is made again until it goes in.
    if (!putBackFailing_) {
      plog::ErrorfWithBackup(
          "Unable to put the default settings back after %s: %s (trying again)\n", after,
          written.error().message());
    }
    putBackFailing_ = true;
    return false;
  }
  putBackFailing_ = false;
  kept_->NotePutIn({"", std::string(settingsdb::kDefaultName), defaults, "the game's end"});
  // Recorded before the save to the account, which can take long: a run
  // stopped from here on leaves a step whose default is in, so a change
  // the player makes to it now is not taken for the game's.
  if (journal_->open().has_value() && journal_->open()->ending) {
    journal::Entry in = *journal_->open();
    in.defaultIn = true;
    journal_->Record(std::move(in));
  }
  reached("default put back");
  if (written->took) {
    plog::Infof("Default settings put back after %s: confirmed\n", after);
  } else if (written->settings) {
    plog::Infof("Default settings put back after %s: not confirmed yet\n", after);
  } else {
    plog::Infof("Default settings put back after %s: not confirmed (%s)\n", after,
                written->settings.error().message());
  }
  saveToAccount(http::kLocalApiTimeout);
  reached("saved to the account");
  return true;
}

void Background::saveToAccount(std::chrono::milliseconds timeout) {
  if (Status saved = lolClient_.SaveGameSettings(timeout); !saved) {
    plog::ErrorfWithBackup("Unable to save settings to the account: %s\n", saved.error().message());
  }
}

void Background::forgetPreparedGame() {
  preparedChampion_.clear();
  preparedTaken_ = false;
  launchHandled_ = false;
  lockedIn_ = nullptr;
}

void Background::refreshEmptySummoner(bool quiet) {
  if (loggedIn()) return;
  Result<summoner::Summoner> current = lolClient_.GetCurrentSummoner();
  if (!current) {
    if (!quiet) {
      plog::ErrorfWithBackup("unable to get current summoner: %s\n", current.error().message());
    }
    return;
  }
  summoner_ = std::move(*current);
  const std::string& name =
      summoner_.InternalName.empty() ? summoner_.Puuid : summoner_.InternalName;
  if (name.empty()) {
    if (!quiet) plog::ErrorfWithBackup("unable to get current summoner: empty\n");
  } else {
    plog::Infof("Summoner: %s\n", name);
  }
}

}  // namespace orvik::background
