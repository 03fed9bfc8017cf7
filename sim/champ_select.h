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
//  - without pick turns (ARAM): no actions at all; the player's team entry
//    shows the assigned champion, and changes on a reroll or a bench swap.
// A trade after the lock-in changes the team entry only; the pick keeps the
// champion it was completed with, as the client's does.
#ifndef ORVIK_SIM_CHAMP_SELECT_H_
#define ORVIK_SIM_CHAMP_SELECT_H_

#include <cstdint>

#include "sim/session.h"

namespace orvik::sim {

enum class ChampSelectKind { kDraft, kAram };

struct ChampSelectState {
  ChampSelectKind kind = ChampSelectKind::kDraft;
  // The champion of the player's team entry (0: none).
  int64_t champion_id = 0;
  // Drafts: the champion of the player's pick action, and whether it is
  // completed (locked in).
  int64_t pick_id = 0;
  bool pick_completed = false;
  // The id of the game this champion select leads to (the session's
  // "gameId"; the gameflow session carries the same).
  int64_t game_id = 0;
};

// The cell of the player in every session built here.
inline constexpr int kPlayerCell = 2;

// The answer for `state`. `summoner` gives the player's puuid and summoner
// id (anything that is not an object: the template's).
Json BuildChampSelectSession(const Json& session_template, const ChampSelectState& state,
                             const Json& summoner);

}  // namespace orvik::sim

#endif  // ORVIK_SIM_CHAMP_SELECT_H_
