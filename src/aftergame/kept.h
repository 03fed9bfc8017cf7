// The settings the player changed during the last game, kept until the next
// game starts so that "/keep" can save them; the read-back of the last
// set the console put into the client ("/apply"), so that a set the player
// had Orvik put in during a game is not reported as their own change; which
// set Orvik last put into the client, for which champion, so that the
// console does not save a champion's set as another one (or as the default)
// without a word; and whether a game is on.
//
// The watcher (client-cycle thread) remembers, forgets and takes the
// console's apply, and notes its own applies, the default it puts back and
// the game's start and end; the console editor (reader thread) reads and
// notes its applies. One instance lives for the whole process,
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
  // The set the game used, as the store names it: the champion's own, its
  // group's, or "default"; empty when not known (the champion's own is
  // taken then).
  std::string set;
  // The client's settings when the game started (read back after Orvik's
  // last apply) and after it ended.
  std::optional<gamesettings::GameSettings> before;
  gamesettings::GameSettings after;
  // The settings that differ between the two.
  gamesettings::ChangeSet changes;
};

// A set that Orvik put into the client.
struct PutIn {
  // The champion it was put in for (its catalogue name); for "/apply", the
  // set's name as typed; empty for the default put back after a game.
  std::string champion;
  // The name of the set: the champion's own, another saved name, or
  // "default".
  std::string set;
  // The document written.
  std::optional<gamesettings::GameSettings> document;
  // When: "lock-in", "game launch", "the game's start", "/apply", "the
  // game's end", "the console" (a new default between games).
  std::string when;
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

  // The set Orvik last put into the client (watcher and "/apply"), replacing
  // the one noted before; and what was noted last, if anything.
  void NotePutIn(PutIn putIn);
  std::optional<PutIn> LastPutIn() const;

  // A game runs from NoteGameOn (its champion is known) to NoteGameOver
  // (the after-game step).
  void NoteGameOn();
  void NoteGameOver();
  bool GameOn() const;

 private:
  mutable std::mutex mu_;
  std::optional<Changed> kept_;
  std::optional<gamesettings::GameSettings> applied_;
  std::optional<PutIn> putIn_;
  bool gameOn_ = false;
};

}  // namespace orvik::aftergame

#endif  // ORVIK_AFTERGAME_KEPT_H_
