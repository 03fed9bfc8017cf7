/*
 * The two halves of the decision are worked out separately from one GameEnd, so a default can be
 * put back with no change to report, and a change reported with nothing put back.
 */
#include "aftergame/aftergame.h"

#include <utility>

#include "gamesettings/helpers.h"

namespace orvik::aftergame {

bool EndsGame(std::string_view phase) { return phase != "InProgress" && phase != kReconnectPhase; }

Decision Decide(const GameEnd& end) {
  Decision decision;
  // False only when the read failed; a read that succeeded without a document still counts as
  // true, hence the second has_value() below.
  const bool readAfterEnd = end.afterEnd.has_value();
  if (end.startedWith.has_value() && readAfterEnd && end.afterEnd->has_value()) {
    gamesettings::ChangeSet changes = gamesettings::GetChanges(*end.startedWith, *end.afterEnd);
    if (!changes.empty()) {
      decision.changed =
          Changed{end.champion, end.set, *end.startedWith, **end.afterEnd, std::move(changes)};
    }
  }
  if (end.defaults.has_value() && end.defaults->has_value()) {
    const gamesettings::GameSettings& defaults = **end.defaults;
    if (end.away) {
      // Only what Orvik wrote is taken back.
      const bool ours = readAfterEnd && end.startedWith.has_value() &&
                        gamesettings::Holds(*end.afterEnd, *end.startedWith);
      // ours is tested first: it implies readAfterEnd, so the dereference is valid.
      if (ours && !gamesettings::Holds(*end.afterEnd, defaults)) decision.putBack = defaults;
    } else if (!readAfterEnd || !gamesettings::Holds(*end.afterEnd, defaults)) {
      decision.putBack = defaults;
    }
  }
  return decision;
}

}  // namespace orvik::aftergame
