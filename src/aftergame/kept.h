// The settings the player changed during the last game, kept until the next
// game starts so that "/keep" can save them; and the read-back of the last
// set the console put into the client ("/apply"), so that a set the player
// had Orvik put in during a game is not reported as their own change.
//
// The watcher (client-cycle thread) remembers, forgets and takes the
// console's apply; the console editor (reader thread) reads and notes its
// applies. One instance lives for the whole process,
// so a client restart between the game's end and "/keep" loses nothing.
#ifndef ORVIK_AFTERGAME_KEPT_H_
#define ORVIK_AFTERGAME_KEPT_H_

#include <mutex>
#include <optional>
#include <string>

#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"

namespace orvik::aftergame {

// What the player changed during one game.
struct Changed {
  // The champion played: its name in the catalogue.
  std::string champion;
  // The client's settings when the game started (read back after Orvik's
  // last apply) and after it ended.
  std::optional<gamesettings::GameSettings> before;
  gamesettings::GameSettings after;
  // The settings that differ between the two.
  gamesettings::ChangeSet changes;
};

// Thread-safe: every operation takes the instance's own lock, which is
// never held while calling out.
class KeptSettings {
 public:
  // Replaces whatever was kept.
  void Remember(Changed changed);
  // Nothing is kept afterwards.
  void Forget();
  // A copy of what is kept, or nothing.
  std::optional<Changed> Get() const;

  // The client's settings as read back right after the console's "/apply";
  // replaces the one noted before.
  void NoteApplied(gamesettings::GameSettings readBack);
  // What NoteApplied left since the last call, or nothing; clears it.
  std::optional<gamesettings::GameSettings> TakeApplied();

 private:
  mutable std::mutex mu_;
  std::optional<Changed> kept_;
  std::optional<gamesettings::GameSettings> applied_;
};

}  // namespace orvik::aftergame

#endif  // ORVIK_AFTERGAME_KEPT_H_
