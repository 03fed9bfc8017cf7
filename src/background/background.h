// The game watcher: whenever a game starts, puts the input settings saved for
// the player's champion into the game client, or the default set when that
// champion has none.
//
// One Background is built per client cycle and run by the driver on the
// client-cycle thread. Loop handles game after game:
//
//   waiting for start    one session fetch at once, then one a second
//   resolving champion   the player's champion number, retried each second
//                        with a fresh session until the player's pick shows
//   applying             the champion's document (or "default") from the
//                        store, patched in by PatchGameSettingsMultiple
//   waiting for end      one session fetch at once, then one every 10 s
//
// The settings are applied once per game, when the game is first seen in
// progress. Any failure ends Loop with an error; nothing else is retried.
//
// Thread safety: a Background is used by one thread. The connection and the
// store it refers to are shared with the console editor; both are safe for
// that (see lolclient.h and settingsdb.h). The watcher takes no lock.
#ifndef ORVIK_BACKGROUND_BACKGROUND_H_
#define ORVIK_BACKGROUND_BACKGROUND_H_

#include <chrono>

#include "base/result.h"
#include "datadragon/datadragon.h"
#include "datadragon/models/champions.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "summoner/summoner.h"

namespace orvik::background {

// The pause between polls. Production code sleeps for real; tests pass their
// own so that they run in milliseconds. The same type as the connection's
// pause between patch attempts (lolclient::LoLClientOptions::sleep).
using SleepFn = lolclient::SleepFn;

class Background {
 public:
  // See NewBackground.
  Background(const lolclient::LoLClient& lolClient, settingsdb::SettingsDB& settingsDB,
             const summoner::Summoner& summoner, const datadragon::ChampionMap& championMap,
             SleepFn sleep);

  // Runs game after game on the calling thread. Returns only with an error:
  //   "failed to wait for game start: %s"
  //   "unable to get settings for chosen champion: %s" (the champion's
  //       document or the default one could not be read)
  //   "unable to change game settings: %s"
  //   "failed to wait for game to end: %s"
  // each around the cause's message. Logs with Infof "Champion settings
  // applied\n" before patching a champion's own document, or "No
  // champion-specific settings: using default settings\n" before patching
  // the default document (which may be no document at all: the patch then
  // sends null).
  Status Loop();

  // Waits until a game is in progress and returns its player's champion:
  // the record held in the champion map (valid as long as the map).
  //  - fetches the session at once, and again a second after each fetch
  //    whose phase is not Phase_IN_PROGRESS (Periodicf "No game started\n");
  //  - takes the champion number of the player's pick (by puuid, or by
  //    internal name for clients that still send names); while there is
  //    none, logs Debugf "Failed to get current champion: trying again in 1
  //    second", waits a second and fetches the session again, whatever its
  //    phase, without limit;
  //  - looks the number up in the champion map; a number missing from it
  //    fails with "unable to get champion from champion number %s";
  //  - logs Infof "Game started. Chosen champ: %s\n" with the name.
  // A failed session fetch is returned unchanged.
  Result<const datadragon::models::Champion*> WaitForGameStart();

  // Fetches the session at once and then every 10 seconds until its phase
  // is no longer Phase_IN_PROGRESS; then logs Infof "Game finished\n". A
  // failed session fetch is returned unchanged.
  Status WaitForGameEnd();

 private:
  const lolclient::LoLClient& lolClient_;
  settingsdb::SettingsDB& settingsDB_;
  const summoner::Summoner& summoner_;
  const datadragon::ChampionMap& championMap_;
  const SleepFn sleep_;
};

// A watcher for one client cycle over the connection, the settings store,
// the current summoner and the champion map. It owns none of them and
// changes none of them: all four must outlive it. Does no input or output.
// `sleep` is the pause between polls; empty means a real sleep. To keep a
// test free of real pauses, give the connection the same one for its patch
// attempts.
Background NewBackground(const lolclient::LoLClient& lolClient,
                         settingsdb::SettingsDB& settingsDB,
                         const summoner::Summoner& summoner,
                         const datadragon::ChampionMap& championMap, SleepFn sleep = nullptr);

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_BACKGROUND_H_
