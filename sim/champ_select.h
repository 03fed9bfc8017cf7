// Champion select as the simulated client reports it
// (GET /lol-champ-select/v1/session).
//
// The answer is built on a real one (testdata/lcu/champ-select-session.json)
// so its keys and value kinds are the client's. The player's team has five
// players; the player is in cell 2. Two kinds of champion select:
//  - a draft: pick turns one after another; the players of cells 0 and 1
//    have locked theirs in, the player's pick is in progress (showing the
//    hovered champion, in the pick and in the team entry) until it is
//    completed;
//  - without pick turns (ARAM before its cards): no actions at all; the
//    player's team entry shows the assigned champion, and changes on a
//    reroll or a bench swap;
//  - with champion cards (ARAM and ARAM Mayhem of today's client,
//    allowSubsetChampionPicks): no actions; the player is offered a hand of
//    champions (GET lol-lobby-team-builder/champ-select/v1/subset-champion-list)
//    and the team entry shows none until a card is taken.
// A mode (modes.h) sets the queue, the size of the player's team (Arena's
// teams are two players, the practice tool's one) and whether the game is a
// custom one; the session carries the game's id (0 in custom games).
// A trade after the lock-in changes the team entry only; the pick keeps the
// champion it was completed with, as the client's does.
#ifndef ORVIK_SIM_CHAMP_SELECT_H_
#define ORVIK_SIM_CHAMP_SELECT_H_

#include <cstdint>
#include <vector>

#include "sim/modes.h"
#include "sim/session.h"

namespace orvik::sim {

enum class ChampSelectKind { kDraft, kAram, kCards };

struct ChampSelectState {
  ChampSelectKind kind = ChampSelectKind::kDraft;
  // The champion of the player's team entry (0: none).
  int64_t champion_id = 0;
  // Drafts: the champion of the player's pick action, and whether it is
  // completed (locked in).
  int64_t pick_id = 0;
  bool pick_completed = false;
  // Cards: the champions offered to the player.
  std::vector<int64_t> cards;
  // The game's id as the session shows it (modes.h says when it is 0).
  int64_t game_id = 0;
  // The queue; null: the template's (no queueId), a team of five.
  const GameModeRow* mode = nullptr;
};

// The cell of the player in a team of five; in smaller teams the last cell.
inline constexpr int kPlayerCell = 2;
int PlayerCell(const ChampSelectState& state);

// The answer for `state`. `summoner` gives the player's puuid and summoner
// id (anything that is not an object: the template's).
Json BuildChampSelectSession(const Json& session_template, const ChampSelectState& state,
                             const Json& summoner);

}  // namespace orvik::sim

#endif  // ORVIK_SIM_CHAMP_SELECT_H_
