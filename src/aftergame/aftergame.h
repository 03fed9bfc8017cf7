// What to do when a game has ended: report and remember what the player
// changed during it, and whether to put the default set back.
//
// The client keeps the input settings on the player's account, and Orvik
// writes a champion's set before each game: without this step the account
// would end every game holding that set, and a rebind made in the game would
// be overwritten at the next lock-in unnoticed.
//
// Everything here is a pure function of what the watcher read; the watcher
// does the reading, writing, printing and logging.
#ifndef ORVIK_AFTERGAME_AFTERGAME_H_
#define ORVIK_AFTERGAME_AFTERGAME_H_

#include <optional>
#include <string>
#include <string_view>

#include "aftergame/kept.h"
#include "base/result.h"
#include "gamesettings/gamesettings.h"

namespace orvik::aftergame {

// The phase in which a game goes on while its process is relaunched after
// a crash; the game reads its settings again then.
inline constexpr char kReconnectPhase[] = "Reconnect";

// Whether the client's phase text `phase`, seen while a game was in
// progress, means that the game has ended: anything but "InProgress" and
// "Reconnect".
bool EndsGame(std::string_view phase);

// What the watcher knows once a game has ended.
struct GameEnd {
  // The champion played (its catalogue name).
  std::string champion;
  // The client's settings as read back right after Orvik's last apply for
  // this game; nothing when nothing was applied.
  std::optional<std::optional<gamesettings::GameSettings>> startedWith;
  // The client's settings read once after the end, or the read's error.
  Result<std::optional<gamesettings::GameSettings>> afterEnd;
  // The stored default set (nothing: none is stored), or the store's error.
  Result<std::optional<gamesettings::GameSettings>> defaults;
  // Whether the end came while Orvik was not running: what the client holds
  // now may be the player's own doing after the game.
  bool away = false;
  // The set the game used (Changed::set).
  std::string set;
};

struct Decision {
  // What the player changed during the game, to report and to keep for
  // "/keep"; nothing when nothing changed or it cannot be known.
  std::optional<Changed> changed;
  // The default set to write back into the client; nothing when there is
  // none, or the client holds it already.
  std::optional<gamesettings::GameSettings> putBack;
};

// The decision:
//  - changed: when something was applied, the read after the end succeeded
//    and holds a document, and it differs from the read-back of the apply
//    (every setting of both documents compared, so a section the stored set
//    lacks but the client holds throughout is no change);
//  - putBack: when the store gave a default document and the client's
//    settings after the end do not hold it; when the read after the end
//    failed, the default is put back all the same, since the client may hold
//    a champion's set. Nothing when the store's read failed. "Hold" as
//    gamesettings::Holds says: settings the default lacks do not count.
//    When the end came while Orvik was away, the default is put back only
//    when the client still holds what was applied (startedWith): settings
//    changed meanwhile are reported, never overwritten.
Decision Decide(const GameEnd& end);

}  // namespace orvik::aftergame

#endif  // ORVIK_AFTERGAME_AFTERGAME_H_
