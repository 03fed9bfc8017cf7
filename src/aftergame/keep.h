// What "/keep" saves: the settings the player changed during a game, laid
// over the set they belong in as that set stands now.
//
// A set is the default plus what its champion does differently; the
// client's settings at the end of a game are the set the game started with
// plus the player's changes. Saving that end-of-game snapshot whole would
// write the set's state at the game's start over anything saved since (a
// new default carried into it), and a champion's own keys into the default.
// So only the changes go, each as it was at the game's end.
//
// Used by every place that offers "/keep" (the console, the page).
#ifndef ORVIK_AFTERGAME_KEEP_H_
#define ORVIK_AFTERGAME_KEEP_H_

#include <optional>
#include <string>

#include "aftergame/kept.h"
#include "base/result.h"
#include "gamesettings/gamesettings.h"
#include "settingsdb/settingsdb.h"

namespace orvik::aftergame {

// `base` with each setting of `changed.changes` as `changed.after` holds
// it; a setting `changed.after` lacks is removed (its section stays, empty
// or not). No base counts as one without sections.
gamesettings::GameSettings LayOverChanges(const std::optional<gamesettings::GameSettings>& base,
                                          const Changed& changed);

// Whether `set` holds every setting of `changed.changes` as `changed.after`
// holds it (absent where `changed.after` lacks it). No set holds nothing.
bool HoldsChanges(const std::optional<gamesettings::GameSettings>& set, const Changed& changed);

// Where "/keep" saves, and what.
struct KeepPlan {
  // The stored name to save under: the set the game used (a group's set
  // while it is saved), else the champion's own; or "default".
  std::string name;
  // Whether `name` is a set other than the champion's own and the default
  // (a group's, or another champion's).
  bool shared = false;
  // What is stored under `name` now; nothing when nothing is.
  std::optional<gamesettings::GameSettings> stored;
  // The set to save: the changes laid over `stored`, or over the default
  // when nothing is stored under `name`.
  gamesettings::GameSettings after;
  // Whether `stored` holds the changes already: there is nothing to save.
  bool keptAlready = false;
};

// The plan for `changed`: with `asDefault`, over the current default;
// otherwise over the set the game used (`changed.set`, as recorded for that
// game, whatever group the champion is in now). A recorded set that is
// neither the champion's own nor the default and is no longer saved gives
// way to the champion's own. Errors: the store cannot read a set.
Result<KeepPlan> PlanKeep(settingsdb::SettingsDB& db, const Changed& changed, bool asDefault);

}  // namespace orvik::aftergame

#endif  // ORVIK_AFTERGAME_KEEP_H_
