/*
 * Builds the JSON of a champion-select session by copying a template and overwriting the fields
 * that depend on the simulated state. The team size, taken from the mode, bounds the player's cell
 * and each loop over cells. The team list is filled first, then a draft gets ban and pick actions,
 * while the other kinds get no actions and an open bench. Template fields not overwritten here
 * pass through unchanged.
 */
#include "sim/champ_select.h"

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

namespace orvik::sim {
namespace {

// The other players' champions, by cell (the player's entry is replaced).
constexpr std::array<int64_t, 5> kDraftTeam = {266, 64, 0, 0, 0};
constexpr std::array<int64_t, 5> kAramTeam = {81, 23, 0, 25, 34};
constexpr std::array<const char*, 5> kPositions = {"top", "jungle", "middle", "bottom", "utility"};
constexpr std::array<int64_t, 5> kBans = {157, 238, 555, 350, 11};

Json Action(int64_t id, int64_t cell, const char* type, int64_t champion, bool completed,
            bool in_progress, int64_t turn) {
  return Json{{"actorCellId", cell},    {"championId", champion},
              {"completed", completed}, {"id", id},
              {"isAllyAction", true},   {"isInProgress", in_progress},
              {"pickTurn", turn},       {"type", type}};
}

// The pick turn of each cell's pick.
constexpr std::array<int64_t, 5> kPickTurns = {1, 2, 2, 3, 3};

// The upper bound of 5 keeps cell indexes inside the five-entry tables above, and the lower bound
// leaves a cell for the player. Without a mode the team is full.
int TeamSize(const ChampSelectState& state) {
  return state.mode != nullptr ? std::clamp(state.mode->team_size, 1, 5) : 5;
}

}  // namespace

int PlayerCell(const ChampSelectState& state) { return std::min(kPlayerCell, TeamSize(state) - 1); }

Json BuildChampSelectSession(const Json& session_template, const ChampSelectState& state,
                             const Json& summoner) {
  Json session = session_template;
  // The first template member is the pattern for each cell, so its other fields are repeated
  // across the team. It is copied out before myTeam is replaced; without one, members start as
  // null and become objects on the first assignment.
  const Json member_template =
      session["myTeam"].is_array() && !session["myTeam"].empty() ? session["myTeam"][0] : Json();
  const bool draft = state.kind == ChampSelectKind::kDraft;
  const auto& team = draft ? kDraftTeam : kAramTeam;

  const int size = TeamSize(state);
  const int player = PlayerCell(state);
  Json my_team = Json::array();
  for (int cell = 0; cell < size; ++cell) {
    Json member = member_template;
    member["cellId"] = cell;
    member["assignedPosition"] = draft ? kPositions[cell] : "";
    member["championId"] = cell == player ? state.champion_id : team[cell];
    // Placeholder identity, distinct per cell: cell 0 ends in 000000000001, cell 4 in
    // 000000000005.
    member["puuid"] = fmt::format("00000000-0000-4000-8000-{:012d}", cell + 1);
    member["summonerId"] = 3566972639900000 + cell;
    // Each id is replaced on its own, so a summoner lacking one keeps the placeholder for it.
    if (cell == player && summoner.is_object()) {
      if (summoner.contains("puuid")) member["puuid"] = summoner["puuid"];
      if (summoner.contains("summonerId")) member["summonerId"] = summoner["summonerId"];
    }
    my_team.push_back(std::move(member));
  }
  session["myTeam"] = std::move(my_team);
  session["localPlayerCellId"] = player;
  session["isCustomGame"] = state.mode != nullptr && state.mode->custom;
  session["isLegacyChampSelect"] = false;
  session["gameId"] = state.game_id;
  if (state.mode != nullptr) session["queueId"] = state.mode->queue_id;
  session["allowSubsetChampionPicks"] = state.kind == ChampSelectKind::kCards;

  if (draft) {
    Json bans = Json::array();
    for (int cell = 0; cell < size; ++cell) {
      bans.push_back(Action(cell + 1, cell, "ban", kBans[cell], true, false, 1));
    }
    // Picks grouped by turn; the cells before the player's have picked,
    // those after it have not begun.
    Json actions = Json::array({bans});
    // No pick has turn 0, so the first cell opens a group. Turns 1, 2, 2, 3, 3 give the groups
    // {0}, {1, 2}, {3, 4}; equal turns must stay adjacent in the table.
    int64_t turn = 0;
    for (int cell = 0; cell < size; ++cell) {
      if (kPickTurns[cell] != turn) {
        turn = kPickTurns[cell];
        actions.push_back(Json::array());
      }
      // Bans use ids 1 to 5, so picks start at 6 to stay unique.
      const int64_t id = 6 + cell;
      Json pick = cell == player  ? Action(id, cell, "pick", state.pick_id, state.pick_completed,
                                           !state.pick_completed, turn)
                  : cell < player ? Action(id, cell, "pick", kDraftTeam[cell], true, false, turn)
                                  : Action(id, cell, "pick", 0, false, false, turn);
      actions.back().push_back(std::move(pick));
    }
    session["actions"] = std::move(actions);
    session["bans"] =
        Json{{"myTeamBans", Json(kBans)}, {"numBans", 10}, {"theirTeamBans", Json::array()}};
    session["hasSimultaneousPicks"] = false;
    session["allowRerolling"] = false;
    session["benchEnabled"] = false;
  } else {
    session["actions"] = Json::array();
    session["hasSimultaneousPicks"] = true;
    const bool cards = state.kind == ChampSelectKind::kCards;
    session["allowRerolling"] = !cards;
    session["benchEnabled"] = true;
    // Set only outside a draft; a draft keeps the template's count.
    session["rerollsRemaining"] = cards ? 0 : 1;
  }
  session["timer"]["phase"] = "BAN_PICK";
  return session;
}

}  // namespace orvik::sim
