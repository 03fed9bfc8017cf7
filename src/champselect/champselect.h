// The champion-select session: the game client's account of champion select
// (GET lol-champ-select/v1/session), and the rule that says which champion
// is the player's.
//
// Only the members that the rule reads are fields; every other member of the
// client's answer is skipped. Decoding is strict for those fields (a value of
// the wrong kind fails it), so a changed answer shape shows as an error
// rather than as a wrong champion.
#ifndef ORVIK_CHAMPSELECT_CHAMPSELECT_H_
#define ORVIK_CHAMPSELECT_CHAMPSELECT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "json/record.h"

namespace orvik::champselect {

// One player of the player's own team (an element of "myTeam").
struct TeamMember {
  std::int64_t CellID = 0;
  // The champion this player is on now: the hovered one during a draft
  // pick turn, the locked-in one after it, the assigned one in modes
  // without pick turns; it follows trades, rerolls and bench swaps. 0 while
  // there is none.
  std::int64_t ChampionID = 0;
};

// One pick or ban turn (an element of the lists in "actions").
struct Action {
  std::int64_t ActorCellID = 0;
  std::int64_t ChampionID = 0;
  bool Completed = false;
  std::string Type;  // "pick", "ban", ...
};

struct Session {
  // Groups of actions, one group per turn. Empty in modes without pick
  // turns (ARAM and other modes with rerolls or a bench).
  std::vector<std::vector<Action>> Actions;
  // The id of the game that champion select leads to (the gameflow
  // session's gameData.gameId); 0 when the client gives none.
  std::int64_t GameID = 0;
  bool IsSpectating = false;
  std::int64_t LocalPlayerCellID = 0;
  std::vector<TeamMember> MyTeam;
};

// The number of the player's champion in `session`, or 0 while there is
// none:
//  - a spectator has none, nor has a player whose cell
//    ("localPlayerCellId") is not in the team;
//  - in a draft (the player has a pick action), none until that pick is
//    completed; then the champion the player's team entry shows (which
//    follows trades after the lock-in), or the pick's own champion while the
//    entry shows none;
//  - without a pick action of the player's (ARAM, rerolls, bench swaps),
//    the champion the player's team entry shows.
std::int64_t PlayerChampionID(const Session& session);

}  // namespace orvik::champselect

namespace orvik::json {

template <>
struct RecordTraits<champselect::TeamMember> {
  static const FieldTable<champselect::TeamMember>& Fields();
};

template <>
struct RecordTraits<champselect::Action> {
  static const FieldTable<champselect::Action>& Fields();
};

template <>
struct RecordTraits<champselect::Session> {
  static const FieldTable<champselect::Session>& Fields();
};

}  // namespace orvik::json

#endif  // ORVIK_CHAMPSELECT_CHAMPSELECT_H_
