// The game watcher: puts the input settings saved for the player's champion
// into the game client before the game reads them, or the default set when
// that champion has none.
//
// The game reads its input settings when it launches, so the set goes in at
// the earliest moment a game offers, and is confirmed once the game runs:
//
//   waiting for start    one session fetch at once, then one a second;
//                        meanwhile
//     - in champion select, the champion-select session is read with each
//       fetch; whenever the player's champion becomes known or changes
//       (lock-in, trade, reroll, bench swap) its set is written: one PATCH,
//       one read-back and the save to the account, each allowed
//       kEarlyRequestTimeout, so that a lock-in apply holds the watcher up
//       for less than three seconds; the next fetch then comes at once;
//     - at "GameStart" (modes without champion select), when the session
//       names the player's champion and its set was not written at lock-in,
//       the same;
//     A failure there is logged and left to the confirmation below.
//   resolving champion   the player's champion number, retried each second
//                        with a fresh session until the player's pick shows;
//                        after 5 retries the champion locked in for this game
//                        is taken instead; the game ending meanwhile sends
//                        the watcher back to waiting for a start
//   applying             the champion's document (or "default") from the
//                        store, patched in by PatchGameSettingsMultiple,
//                        which confirms at once a set already in place
//   waiting for end      one session fetch at once, then one every 10 s,
//                        while the phase is "InProgress" or "Reconnect" (the
//                        game relaunched after a crash goes on)
//   after the game       the client's settings are read once and compared
//                        with those read back after the game's last apply
//                        (a "/apply" typed during the game counts);
//                        what the player changed meanwhile is printed as a
//                        report and kept for "/keep" until the next game
//                        starts. Then the default set, when there is one
//                        and the client does not hold it, is written back
//                        (one PATCH, one read-back). Nothing here ends Loop:
//                        failures are logged.
//
// Every write outside a running game (lock-in, game launch, the default put
// back) is followed by a request that the client save its settings to the
// account; a failure there is logged only.
//
// When the cycle's summoner was empty (the client answered before the
// player logged in), it is read again when a game starts, before the
// champion is resolved. Any failure outside the early applies ends Loop
// with an error.
//
// Thread safety: a Background is used by one thread. The connection and the
// store it refers to are shared with the console editor; both are safe for
// that (see lolclient.h and settingsdb.h). The watcher takes no lock.
#ifndef ORVIK_BACKGROUND_BACKGROUND_H_
#define ORVIK_BACKGROUND_BACKGROUND_H_

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "aftergame/kept.h"
#include "base/result.h"
#include "datadragon/datadragon.h"
#include "datadragon/models/champions.h"
#include "game/game.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "summoner/summoner.h"

namespace orvik::background {

// The pause between polls. Production code sleeps for real; tests pass their
// own so that they run in milliseconds. The same type as the connection's
// pause between patch attempts (lolclient::LoLClientOptions::sleep).
using SleepFn = lolclient::SleepFn;

// Time allowed for each of the two requests of an early apply (lock-in or
// game launch).
inline constexpr std::chrono::milliseconds kEarlyRequestTimeout{900};

class Background {
 public:
  // See NewBackground.
  Background(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
             const summoner::Summoner& summoner, const datadragon::ChampionMap& championMap,
             SleepFn sleep, std::shared_ptr<aftergame::KeptSettings> kept, std::FILE* out);

  // Runs game after game on the calling thread. Returns only with an error,
  // which names the step that failed (waiting for the game to start, reading
  // the champion's document or the default one, changing the client's
  // settings, waiting for the game to end) around the cause's message. Logs
  // at info level, before patching, whether the champion's own document or
  // the default one is applied (the default may be no document at all: the
  // patch then sends null).
  Status Loop();

  // Waits until a game is in progress and returns its player's champion:
  // the record held in the champion map (valid as long as the map).
  //  - fetches the session at once, and again a second after each fetch
  //    whose phase is not Phase_IN_PROGRESS (logged periodically), or at
  //    once after an early apply; in champion select and at game launch it
  //    applies early, as the file comment says, logging at info level the
  //    champion and the moment, then which set was applied (the champion's
  //    own, or the default for want of one) and whether the read-back
  //    confirmed it; a failed early apply is logged as an error, with a
  //    backup line on standard output;
  //  - reads the current summoner again when the cycle's was empty;
  //  - takes the champion number of the player's pick (by puuid, or by
  //    internal name for clients that still send names); while there is
  //    none, logs at debug level, waits a second and fetches the session
  //    again; a session no longer in progress ends the retry (logged) and
  //    the wait goes on; after 5 retries the champion locked in for this
  //    game is taken, and the log says so;
  //  - looks the number up in the champion map; a number missing from it
  //    fails with a message that names the number;
  //  - logs at info level that the game started, with the champion's name.
  // A failed session fetch is returned unchanged.
  Result<const datadragon::models::Champion*> WaitForGameStart();

  // Fetches the session at once and then every 10 seconds until its phase
  // is neither Phase_IN_PROGRESS nor "Reconnect"; then logs at info level
  // that the game finished. A failed session fetch is returned unchanged.
  Status WaitForGameEnd();

 private:
  // One champion-select read; applies when the player's champion became
  // known or changed. True when it applied (or tried to).
  bool watchChampSelect();
  // At game launch: applies when the session names the player's champion
  // and its set has not gone in for this game. True when it applied.
  bool watchGameLaunch(const game::Game& session);
  // Writes the champion's set (or the default) with one PATCH and one
  // read-back, and logs the outcome; `when` names the moment for the log.
  // True when the client took the PATCH.
  bool applyEarly(const datadragon::models::Champion& champion, const char* when);
  // Forgets the champion of the game being prepared.
  void forgetPreparedGame();
  // After the game with `champion` ended: the report of what the player
  // changed, and the default put back (see the file comment).
  void afterGame(const std::string& champion);
  // Writes the default set back with one PATCH and one read-back.
  void putDefaultBack(const gamesettings::GameSettings& defaults);
  // Asks the client to save its settings to the account; logs a failure.
  void saveToAccount(std::chrono::milliseconds timeout);
  // Reads the current summoner again if the one held is empty.
  void refreshEmptySummoner();
  // The champion of a game just seen in progress, or nothing when the game
  // ended before its champion was known.
  Result<std::optional<const datadragon::models::Champion*>> resolveChampion(game::Game session);

  const lolclient::LoLClient& lolClient_;
  settingsdb::SettingsDB& settingsDB_;
  summoner::Summoner summoner_;
  const datadragon::ChampionMap& championMap_;
  const SleepFn sleep_;
  const std::shared_ptr<aftergame::KeptSettings> kept_;
  std::FILE* const out_;  // the after-game report

  // The game being prepared: the number of the champion whose set was last
  // written early (empty: none) and whether the client took it; whether the
  // game launch was handled; the champion locked in during champion select.
  std::string preparedChampion_;
  bool preparedTaken_ = false;
  bool launchHandled_ = false;
  const datadragon::models::Champion* lockedIn_ = nullptr;
  // The client's settings as read back after the last apply of this game;
  // nothing before the first.
  std::optional<std::optional<gamesettings::GameSettings>> startedWith_;
};

// A watcher for one client cycle over the connection, the settings store,
// the current summoner and the champion map. It owns none of them but the
// summoner, which it copies (and reads again when it is empty), and changes
// none of them: the other three must outlive it. Does no input or output.
// `sleep` is the pause between polls; empty means a real sleep. To keep a
// test free of real pauses, give the connection the same one for its patch
// attempts. `kept` receives what the player changed during a game (shared
// with the console editor; empty: the watcher's own); the after-game report
// goes to `out`.
Background NewBackground(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
                         const summoner::Summoner& summoner,
                         const datadragon::ChampionMap& championMap, SleepFn sleep = nullptr,
                         std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
                         std::FILE* out = stdout);

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_BACKGROUND_H_
