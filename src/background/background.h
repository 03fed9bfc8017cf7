// The game watcher: puts the input settings saved for the player's champion
// into the game client before the game reads them, or the default set when
// that champion has none. A champion in a group (groups.h) gets the group's
// set wherever its own would be used, while that set is saved.
//
// The game reads its input settings when it launches, so the set goes in at
// the earliest moment a game offers, and is confirmed once the game runs.
//
// The watcher is one state machine. It is fed looks at the client (the
// gameflow session, with the champion-select session in champion select)
// by a Feed (feed.h): pushed by the client's event stream while it is up,
// else polled. Each state takes a look, decides, and says what look it
// needs next; the pauses below are those of polling. With the stream a look
// comes as soon as something changes (a lock-in goes in within
// milliseconds, the end of a game is seen at once), and otherwise nothing
// is asked but a safety read of the gameflow session once a minute.
//
//   waiting for start    the first look at once, then one a second; meanwhile
//     - in champion select, whenever the player's champion becomes known or
//       changes (lock-in, trade, reroll, bench swap) its set is written:
//       one PATCH, one read-back and the save to the account, each allowed
//       kEarlyRequestTimeout, so that a lock-in apply holds the watcher up
//       for less than three seconds; the next look then comes at once;
//     - at "GameStart" (modes without champion select), when the session
//       names the player's champion and its set was not written at lock-in,
//       the same;
//     A failure there is logged and left to the confirmation below.
//   resolving champion   the player's champion number, from a fresh session
//                        each second until the player's pick shows; after
//                        5 retries the champion locked in for this game is
//                        taken instead; the game ending meanwhile sends the
//                        watcher back to waiting for a start
//   started              the champion's document (or "default") from the
//                        store, patched in by PatchGameSettingsMultiple,
//                        which confirms at once a set already in place
//   waiting for end      the first look at once, then one every 10 s, while
//                        the phase is "InProgress" or "Reconnect" (the game
//                        relaunched after a crash goes on); no session at
//                        all (a client restarting) ends it only once it has
//                        lasted kClientRestartWindow
//   ended                the client's settings are read once and compared
//                        with those read back after the game's last apply
//                        (a "/apply" typed during the game counts);
//                        what the player changed meanwhile is printed as a
//                        report and kept for "/keep" until the next game
//                        starts. Then the default set, when there is one
//                        and the client does not hold it, is written back
//                        (one PATCH, one read-back). Nothing here ends Loop:
//                        failures are logged. Then waiting for start again.
//
// Every write outside a running game (lock-in, game launch, the default put
// back) is followed by a request that the client save its settings to the
// account; a failure there is logged only.
//
// What was written, for which game, and what the client held right after
// is kept in the journal (journal.h), which outlives this watcher: each look
// is judged against it before the state decides. A look older than what the
// journal knows (an earlier moment of the game, a game that has ended) is
// skipped. When the journal's champion select or game is over, however it
// ended (a dodge, the game's end, an end this watcher or an earlier run of
// the program did not see), the after-game step above runs for it once,
// and the journal is closed. A game in progress that the journal shows as
// started already (a new pass after a failed read or a client restart, or
// the program started again during the game) is not applied again: the
// watcher waits for its end. A start's apply whose outcome is unknown is
// made again only when the client still holds what it held before it.
//
// Each entry names the player's account; an entry of another account is
// kept for it (journal.h) and never finished or reported here. The
// after-game step records that it is under way before it puts the default
// back, so that a run stopped anywhere in it leaves a journal that the next
// run finishes without a report of its own write. A game's or champion
// select's end forgets what was prepared for it (the champion written at
// lock-in, the launch handled), so the next one starts afresh.
//
// When the cycle's summoner was empty (the client answered before the
// player logged in), it is read again when a game starts, before the
// champion is resolved. Any failure outside the early applies and the
// after-game step ends Loop with an error; a lost or refused event stream
// is none (the feed polls instead).
//
// Thread safety: a Background is used by one thread. The connection and the
// store it refers to are shared with the console editor; both are safe for
// that (see lolclient.h and settingsdb.h). The watcher takes no lock.
#ifndef ORVIK_BACKGROUND_BACKGROUND_H_
#define ORVIK_BACKGROUND_BACKGROUND_H_

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "aftergame/kept.h"
#include "background/feed.h"
#include "base/result.h"
#include "champselect/champselect.h"
#include "datadragon/datadragon.h"
#include "datadragon/models/champions.h"
#include "game/game.h"
#include "groups/groups.h"
#include "journal/journal.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "summoner/summoner.h"

namespace orvik::background {

// Time allowed for each of the two requests of an early apply (lock-in or
// game launch).
inline constexpr std::chrono::milliseconds kEarlyRequestTimeout{900};

// How long a game that runs may show no session at all before it counts as
// over. A client that restarts during a game answers "no session" from its
// login until it has found the game again (seconds; a slow machine loading
// the client takes up to a minute or so): within this time the game is
// picked up again where it was. A restart begins a new pass of the client
// cycle, so this holds for a watcher that has not seen a game run; one that
// has (the same client) reads the session once more, at once, to be sure. A
// game that an earlier run of the program applied (Orvik was closed during
// it) gets the same window: Orvik may start while the client restarts.
inline constexpr std::chrono::minutes kClientRestartWindow{3};

class Background {
 public:
  // A watcher for one client cycle over the connection, the settings store,
  // the current summoner and the champion map. It owns none of them but the
  // summoner, which it copies (and reads again when it is empty), and changes
  // none of them: the other three must outlive it. Does no input or output.
  // `sleep` is the pause between polls and `now` the clock of the stream's
  // reopening and safety read; empty means real ones. To keep a test free of
  // real pauses, give the connection the same sleep for its patch attempts.
  // `kept` receives what the player changed during a game (shared with the
  // console editor; empty: the watcher's own); the after-game report goes to
  // `out`. `openStream` opens the client's event stream at the first look;
  // empty: polling only. Each request of an early apply may take
  // `earlyRequestTimeout` (tests on a loaded machine allow more). `journal`
  // is shared by the watchers of every pass (empty: one of this watcher's own,
  // in memory). `groups` says which champions use a group's set (shared with
  // the console, which changes it; empty: no groups).
  Background(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
             const summoner::Summoner& summoner, const datadragon::ChampionMap& championMap,
             SleepFn sleep = nullptr, std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
             std::FILE* out = stdout, StreamOpener openStream = nullptr, ClockFn now = nullptr,
             std::chrono::milliseconds earlyRequestTimeout = kEarlyRequestTimeout,
             std::shared_ptr<journal::Journal> journal = nullptr,
             std::shared_ptr<const groups::Groups> groups = nullptr);

  // Runs game after game on the calling thread: WaitForGameStart, the
  // apply, WaitForGameEnd, the after-game step. Returns only with an error,
  // which names the step that failed (waiting for the game to start,
  // reading the champion's document or the default one, changing the
  // client's settings, waiting for the game to end) around the cause's
  // message. Logs at info level, before patching, whether the champion's
  // own document or the default one is applied (the default may be no
  // document at all: the patch then sends null).
  Status Loop();

  // Feeds looks to the machine from waiting for start until a game is in
  // progress and its player's champion known; returns that champion: the
  // record held in the champion map (valid as long as the map).
  //  - the first look comes at once, the next a second after each look
  //    that found no game (logged periodically), or at once after an early
  //    apply; in champion select and at game launch it applies early, as
  //    the file comment says, logging at info level the champion and the
  //    moment, then which set was applied (the champion's own, or the
  //    default for want of one) and whether the read-back confirmed it; a
  //    failed early apply is logged as an error, with a backup line on
  //    standard output;
  //  - reads the current summoner again when the cycle's was empty;
  //  - takes the champion number of the player's pick (by puuid, or by
  //    internal name for clients that still send names); while there is
  //    none, logs at debug level and takes a fresh look after a second; a
  //    session no longer in progress ends the retry (logged) and the wait
  //    goes on; after 5 retries the champion locked in for this game is
  //    taken, and the log says so;
  //  - looks the number up in the champion map; a number missing from it
  //    fails with a message that names the number;
  //  - logs at info level that the game started, with the champion's name.
  // A game that the journal shows as started already is returned as
  // resumed (see resumed()): its champion from the map by name, or nullptr
  // when the map lacks it.
  // A failed read of the gameflow session is returned unchanged.
  Result<const datadragon::models::Champion*> WaitForGameStart();

  // Whether the game that WaitForGameStart returned had been started
  // already, so that its set is not applied again.
  bool resumed() const { return resumed_; }

  // Whether a champion number the map lacks was met: Loop then returns after
  // that game's after-game step, so that the catalogue is read again.
  bool catalogueStale() const { return !unknown_.empty(); }

  // For tests: called with a name at each point between two steps that
  // leave a trace (a journal write, a request that changes the client) where
  // the program could be stopped; a test stops the watcher there by
  // throwing.
  using StepHook = std::function<void(const char* point)>;
  void SetStepHook(StepHook hook) { stepHook_ = std::move(hook); }

  // Feeds looks to the machine, the first at once and then every 10 seconds
  // (polling), until the phase is neither Phase_IN_PROGRESS nor
  // "Reconnect"; then logs at info level that the game finished. A failed
  // read of the gameflow session is returned unchanged.
  Status WaitForGameEnd();

 private:
  enum class State { kWaitingForStart, kResolvingChampion, kStarted, kWaitingForEnd, kEnded };

  // Feeds the machine one look after another until it reaches `until`.
  Status runUntil(State until);
  // The game's id in a look: the gameflow session's, or in champion select
  // the champion-select session's when the former gives none.
  static std::int64_t GameIdOf(const Look& look);
  // The set a game of a champion gets: its group's (groups.h) when it is in
  // one whose set is saved, else the champion's own, else the default (whose
  // document may be absent too: the PATCH then sends null).
  struct ChosenSet {
    std::string name;    // the group's set, the champion's name, or the default's
    bool own = false;    // the group's set or the champion's own
    bool group = false;  // the group's set
    std::optional<gamesettings::GameSettings> document;
  };
  Result<ChosenSet> chooseSet(const datadragon::models::Champion& champion);
  // A set's name as players know it, for the log and the report: a
  // champion's name for a champion's set ("ahri" is Ahri), else as stored.
  std::string shownSet(const std::string& set) const;
  // The start's apply of the champion's set (or the default), recorded in
  // the journal before and after.
  Status applyAtStart(const datadragon::models::Champion& champion);
  // The machine: the current state's decision on one look. Fails only on a
  // champion number missing from the map.
  Status step(const Look& look);
  Status onWaitingForStart(const Look& look);
  Status onResolvingChampion(const game::Game& session);
  void onWaitingForEnd(const game::Game& session);
  // A game was seen in progress: its champion, or the retries for it.
  Status beginResolving(const game::Game& session);
  // The next retry for the champion number, or the locked-in champion once
  // the retries are spent.
  void retryOrFallBack();
  // The game's champion is `number`: started.
  Status started(const std::string& number);
  // The champion of `number` in the map, or a stand-in for one the map
  // lacks (named "champion NUMBER", with no set of its own: the default
  // goes in), logged once.
  const datadragon::models::Champion& championOf(const std::string& number);
  // The game has started with `champion`.
  void startedWith(const datadragon::models::Champion& champion);
  // Back to waiting for start, looking again at once.
  void waitForStart();
  // Whether the look shows a champion select or game other than the open
  // entry's.
  bool beginsAnotherGame(const Look& look) const;
  // Whether a look that shows the running game of the journal over from
  // outside it (a lobby, a queue, a new champion select) counts: only once a
  // read made for it says so too, since a change pushed before an earlier
  // read may reach the watcher after that read's answer. False: the read is
  // asked for.
  bool endConfirmed(const Look& look);
  // "No game started": each look while polling; with the stream, whose
  // every change is a look, once a second at most.
  void logNoGame();
  // The game of the journal's open entry is in progress, started already.
  Status resume(const journal::Entry& entry);
  // Notes for the console that the set of `entry`, written by an earlier run
  // of the program, is in the client (the default is not), so that
  // "default" typed now does not save a champion's set as the default.
  void notePutInByAnEarlierRun(const journal::Entry& entry);
  // Whether the start's apply of the open entry, whose outcome is not known
  // (the run that made it ended, or its answer or read-back failed), is to
  // be made again: only when the client still holds what it held before.
  // When the client holds the set, that is recorded as the read-back;
  // anything else is the player's and stays.
  Result<bool> startApplyMissing(const journal::Entry& entry);
  // An entry for the journal, naming the current account.
  journal::Entry entryOf(std::int64_t gameId, journal::Moment stage,
                         const datadragon::models::Champion& champion, const std::string& set,
                         std::optional<std::optional<gamesettings::GameSettings>> readBack) const;
  void reached(const char* point) const {
    if (stepHook_) stepHook_(point);
  }

  // One champion-select session; applies when the player's champion became
  // known or changed. True when it applied (or tried to).
  bool watchChampSelect(const Result<std::optional<champselect::Session>>& read,
                        std::int64_t gameId);
  // At game launch: applies when the session names the player's champion
  // and its set has not gone in for this game. True when it applied.
  bool watchGameLaunch(const game::Game& session, std::int64_t gameId);
  // Writes the champion's set (or the default) with one PATCH and one
  // read-back, and logs the outcome; `when` names the moment for the log.
  // True when the client took the PATCH.
  bool applyEarly(const datadragon::models::Champion& champion, const char* when,
                  std::int64_t gameId);
  // Forgets the champion of the game being prepared.
  void forgetPreparedGame();
  // The after-game step for the journal's open entry, whose champion
  // select or game is over: the report of what the player changed, and the
  // default put back (see the file comment); then the journal is closed.
  void afterGame();
  // Reports what the player changed in the champion select or game of
  // `entry` (ended while Orvik was not running: `away`) and keeps it for
  // "/keep".
  void reportChange(const aftergame::Changed& changed, const journal::Entry& entry, bool away);
  // Makes the offer that an earlier run kept again, unless it belongs to
  // another account or "/keep" answered it.
  void reofferAfterRestart(const journal::Offer& offer);
  // Whether "/keep" saved the change of the game of `entry`, an entry
  // whose after-game step was under way: a set it saves to (the
  // champion's, the one the game used, the default) holds the game's
  // changes as they were at the end (aftergame::HoldsChanges), or all that
  // the client held then, and the game had changed the settings.
  bool offerTaken(const journal::Entry& entry);
  // Writes the default set back with one PATCH and one read-back; its log
  // lines say it follows `after` ("the game", "champion select"). False when
  // the client did not take the PATCH (logged once until one goes in).
  bool putDefaultBack(const gamesettings::GameSettings& defaults, const char* after);
  // The after-game step of `entry`, whose report is made and whose default
  // did not go in: writes it again unless the client holds it or the player
  // changed the settings since the end; closes the step once done.
  void finishPutBack(const journal::Entry& entry, const char* after);
  // Asks the client to save its settings to the account; logs a failure.
  void saveToAccount(std::chrono::milliseconds timeout);
  // Whether the summoner held names the player (by puuid or by name).
  bool loggedIn() const { return !summoner_.Puuid.empty() || !summoner_.InternalName.empty(); }
  // Reads the current summoner again if the one held is empty.
  // Quietly: failures and an empty answer are not logged.
  void refreshEmptySummoner(bool quiet = false);

  const lolclient::LoLClient& lolClient_;
  settingsdb::SettingsDB& settingsDB_;
  summoner::Summoner summoner_;
  const datadragon::ChampionMap& championMap_;
  const std::shared_ptr<aftergame::KeptSettings> kept_;
  std::FILE* const out_;  // the after-game report
  Feed feed_;
  const std::chrono::milliseconds earlyRequestTimeout_;

  State state_ = State::kWaitingForStart;
  // The look the current state needs next.
  Want want_;
  // The phase of the last look while waiting for a start (empty: none yet).
  std::string lastPhase_;
  // When "No game started" was last written while following the stream.
  std::optional<std::chrono::steady_clock::time_point> lastNoGameLine_;
  // Resolving: the retries so far, and the champion locked in for the game.
  int retries_ = 0;
  const datadragon::models::Champion* lockedInForGame_ = nullptr;
  // Started: the game's champion.
  const datadragon::models::Champion* champion_ = nullptr;

  // The game being prepared: the number of the champion whose set was last
  // written early (empty: none) and whether the client took it; whether the
  // game launch was handled; the champion locked in during champion select.
  std::string preparedChampion_;
  bool preparedTaken_ = false;
  bool launchHandled_ = false;
  const datadragon::models::Champion* lockedIn_ = nullptr;
  // The game being started: its id, and whether it had been started already.
  std::int64_t gameId_ = 0;
  bool resumed_ = false;
  // What was applied for which game, shared with later watchers.
  const std::shared_ptr<journal::Journal> journal_;
  // Since when a game that runs has shown no session (see
  // kClientRestartWindow).
  std::optional<std::chrono::steady_clock::time_point> awaySince_;
  // Whether this watcher has seen a game run (the client has not restarted
  // since it began).
  bool sawGameRun_ = false;
  // Whether the read that settles a game's absence on that client is asked.
  bool confirmingAway_ = false;
  // Whether the read that settles a look ending the running game is asked.
  bool confirmingEnd_ = false;
  // Whether a put-back of the default has failed since the last that went in.
  bool putBackFailing_ = false;
  StepHook stepHook_;
  // Stand-ins for the champions the map lacks, by number (stable records).
  std::map<std::string, datadragon::models::Champion> unknown_;
  // Which champions use a group's set (shared with the console; empty: none).
  const std::shared_ptr<const groups::Groups> groups_;
};

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_BACKGROUND_H_
