// The kinds of game today's client offers, as the simulated client reports
// them: one row per mode, naming its queue, its game mode and how the
// player comes to a champion.
//
// What a row changes:
//  - the gameflow session's gameData.queue (id, gameMode, mapId, type,
//    numPlayersPerTeam), map (id, gameMode) and gameData.isCustomGame, in
//    every phase with a session;
//  - champion select's queueId, isCustomGame, allowSubsetChampionPicks, the
//    size of the player's team, and whether gameId shows (0 in custom games
//    and the practice tool, whose game gets its id only when it starts);
//  - how the player's champion shows: picked in turn (draft, Arena, custom,
//    practice tool), taken from a hand of cards (ARAM, ARAM Mayhem), or
//    named by the game itself at its launch (Swiftplay); Teamfight Tactics
//    and spectating give the player no champion at all.
// Where the client's exact answer is not known, the values follow the facts
// gathered in testdata's README (queue ids, game modes, team sizes).
#ifndef ORVIK_SIM_MODES_H_
#define ORVIK_SIM_MODES_H_

#include <cstdint>
#include <span>
#include <string>

namespace orvik::sim {

// How the player comes to a champion in a mode.
enum class PickStyle {
  kDraft,       // pick turns in champion select: hover, then lock in
  kCards,       // champion select without turns: a hand of cards, one taken
  kGameLaunch,  // no champion select: the launching game names the champion
  kNone,        // no champion of the player's (Teamfight Tactics, spectating)
};

struct GameModeRow {
  const char* name;       // the timeline's name for it ("draft", "aram", ...)
  int64_t queue_id;       // gameData.queue.id; champion select's queueId
  const char* game_mode;  // gameData.queue.gameMode and map.gameMode
  int64_t map_id;
  const char* queue_type;  // gameData.queue.type
  PickStyle pick;
  int team_size;    // players on the player's team in champion select
  bool custom;      // a custom game: champion select shows gameId 0
  bool spectating;  // watched, not played: the phase is WatchInProgress
};

// Every mode, the default ("draft") first.
std::span<const GameModeRow> GameModes();

// The row named `name`, or null.
const GameModeRow* FindGameMode(const std::string& name);

// The names of every mode, separated by spaces (for error messages).
std::string GameModeNames();

}  // namespace orvik::sim

#endif  // ORVIK_SIM_MODES_H_
