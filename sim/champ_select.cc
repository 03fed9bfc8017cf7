#include "sim/champ_select.h"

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

}  // namespace

Json BuildChampSelectSession(const Json& session_template, const ChampSelectState& state,
                             const Json& summoner) {
  Json session = session_template;
  const Json member_template =
      session["myTeam"].is_array() && !session["myTeam"].empty() ? session["myTeam"][0] : Json();
  const bool draft = state.kind == ChampSelectKind::kDraft;
  const auto& team = draft ? kDraftTeam : kAramTeam;

  Json my_team = Json::array();
  for (int cell = 0; cell < 5; ++cell) {
    Json member = member_template;
    member["cellId"] = cell;
    member["assignedPosition"] = draft ? kPositions[cell] : "";
    member["championId"] = cell == kPlayerCell ? state.champion_id : team[cell];
    member["puuid"] = fmt::format("00000000-0000-4000-8000-{:012d}", cell + 1);
    member["summonerId"] = 3566972639900000 + cell;
    if (cell == kPlayerCell && summoner.is_object()) {
      if (summoner.contains("puuid")) member["puuid"] = summoner["puuid"];
      if (summoner.contains("summonerId")) member["summonerId"] = summoner["summonerId"];
    }
    my_team.push_back(std::move(member));
  }
  session["myTeam"] = std::move(my_team);
  session["localPlayerCellId"] = kPlayerCell;
  session["isCustomGame"] = false;
  session["isLegacyChampSelect"] = false;
  session["gameId"] = state.game_id;

  if (draft) {
    Json bans = Json::array();
    for (int cell = 0; cell < 5; ++cell) {
      bans.push_back(Action(cell + 1, cell, "ban", kBans[cell], true, false, 1));
    }
    session["actions"] =
        Json::array({bans, Json::array({Action(6, 0, "pick", kDraftTeam[0], true, false, 1)}),
                     Json::array({Action(7, 1, "pick", kDraftTeam[1], true, false, 2),
                                  Action(8, kPlayerCell, "pick", state.pick_id,
                                         state.pick_completed, !state.pick_completed, 2)}),
                     Json::array({Action(9, 3, "pick", 0, false, false, 3),
                                  Action(10, 4, "pick", 0, false, false, 3)})});
    session["bans"] =
        Json{{"myTeamBans", Json(kBans)}, {"numBans", 10}, {"theirTeamBans", Json::array()}};
    session["hasSimultaneousPicks"] = false;
    session["allowRerolling"] = false;
    session["benchEnabled"] = false;
  } else {
    session["actions"] = Json::array();
    session["hasSimultaneousPicks"] = true;
    session["allowRerolling"] = true;
    session["benchEnabled"] = true;
    session["rerollsRemaining"] = 1;
  }
  session["timer"]["phase"] = "BAN_PICK";
  return session;
}

}  // namespace orvik::sim
