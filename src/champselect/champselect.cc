/*
 * Finds the player's champion in a decoded session and supplies the tables that tie JSON keys to
 * the members they fill. Decoding a Session also uses the other two tables, since its lists hold
 * Action and TeamMember records. PlayerChampionID then reads the filled Session without changing
 * it.
 */
#include "champselect/champselect.h"

namespace orvik::champselect {

std::int64_t PlayerChampionID(const Session& session) {
  if (session.IsSpectating) return 0;
  const TeamMember* player = nullptr;
  for (const TeamMember& member : session.MyTeam) {
    if (member.CellID == session.LocalPlayerCellID) {
      player = &member;
      break;
    }
  }
  // An answer without "myTeam", such as the client's 404 error object, ends here too: the cell
  // number keeps its default 0, but no member can match it.
  if (player == nullptr) return 0;

  // In a draft the team entry shows the hovered champion before the lock-in,
  // so only a completed pick counts.
  bool has_pick = false;
  const Action* completed = nullptr;
  for (const std::vector<Action>& turn : session.Actions) {
    for (const Action& action : turn) {
      // The type is tested as well as the cell, because a completed ban by the player would
      // otherwise pass for a lock-in.
      if (action.Type != "pick" || action.ActorCellID != session.LocalPlayerCellID) continue;
      has_pick = true;
      if (action.Completed) completed = &action;
    }
  }
  if (!has_pick) return player->ChampionID;
  if (completed == nullptr) return 0;
  // The entry goes first because it follows trades: after one it may say 266 while the pick still
  // says 103. With the entry at 0, a completed pick of 84 gives 84.
  return player->ChampionID != 0 ? player->ChampionID : completed->ChampionID;
}

}  // namespace orvik::champselect

namespace orvik::json {

using champselect::Action;
using champselect::Session;
using champselect::TeamMember;

const FieldTable<TeamMember>& RecordTraits<TeamMember>::Fields() {
  static const FieldTable<TeamMember> table{
      Field("cellId", &TeamMember::CellID),
      Field("championId", &TeamMember::ChampionID),
  };
  return table;
}

const FieldTable<Action>& RecordTraits<Action>::Fields() {
  static const FieldTable<Action> table{
      Field("actorCellId", &Action::ActorCellID),
      Field("championId", &Action::ChampionID),
      Field("completed", &Action::Completed),
      Field("type", &Action::Type),
  };
  return table;
}

const FieldTable<Session>& RecordTraits<Session>::Fields() {
  static const FieldTable<Session> table{
      Field("actions", &Session::Actions),
      Field("gameId", &Session::GameID),
      Field("isSpectating", &Session::IsSpectating),
      Field("localPlayerCellId", &Session::LocalPlayerCellID),
      Field("myTeam", &Session::MyTeam),
  };
  return table;
}

}  // namespace orvik::json
