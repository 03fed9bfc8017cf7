/*
 * Builds the gameflow session document from a recorded in-progress one. BuildSession copies the
 * template, lays the mode over it and then takes one of three ways by phase: a watched game keeps
 * the template's players, a phase without a game has its game data emptied, and a game phase has
 * one template player replaced by the current one. The player's team entry is found through the
 * summoner name in the selection, so lookups by name come before names are overwritten or blanked.
 * Nothing is kept between calls.
 */
#include "sim/session.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace orvik::sim {
namespace {

// A missing key, a value that is not text and a document that is not an object all give "", so
// callers cannot tell absent from empty.
std::string TextMember(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// The team entry (teamOne or teamTwo) of the player named `name`, or null.
Json* FindTeamEntry(Json& game_data, const std::string& name) {
  // Teams are searched in this order and the first match wins. The returned pointer points into
  // `game_data`, so it holds only until that team's array is changed in size.
  for (const char* team : {"teamOne", "teamTwo"}) {
    auto it = game_data.find(team);
    if (it == game_data.end() || !it->is_array()) continue;
    for (Json& entry : *it) {
      if (TextMember(entry, "summonerInternalName") == name) return &entry;
    }
  }
  return nullptr;
}

// Leaves gameData.queue and the map alone, so what ApplyMode wrote there survives. It does reset
// isCustomGame, which BuildSession therefore sets again afterwards.
void ClearGameData(Json& session) {
  Json& data = session["gameData"];
  data["gameId"] = 0;
  data["gameName"] = "";
  data["isCustomGame"] = false;
  data["password"] = "";
  data["playerChampionSelections"] = Json::array();
  data["teamOne"] = Json::array();
  data["teamTwo"] = Json::array();
  Json& client = session["gameClient"];
  client["running"] = false;
  client["visible"] = false;
  client["serverIp"] = "";
  client["serverPort"] = 0;
}

// The map id and game mode each stand in two places, under the queue and under the map, and both
// must agree.
void ApplyMode(Json& session, const GameModeRow& mode) {
  Json& data = session["gameData"];
  Json& queue = data["queue"];
  queue["id"] = mode.queue_id;
  queue["gameMode"] = mode.game_mode;
  queue["mapId"] = mode.map_id;
  queue["type"] = mode.queue_type;
  queue["numPlayersPerTeam"] = mode.team_size;
  data["isCustomGame"] = mode.custom;
  session["map"]["id"] = mode.map_id;
  session["map"]["gameMode"] = mode.game_mode;
}

}  // namespace

// The comparison is exact: "inprogress" is not a game phase, and neither is "WatchInProgress",
// which BuildSession handles before asking here.
bool IsGamePhase(const std::string& phase) {
  static constexpr std::array<const char*, 6> kGamePhases = {
      "GameStart", "InProgress", "Reconnect", "WaitingForStats", "PreEndOfGame", "EndOfGame"};
  return std::any_of(kGamePhases.begin(), kGamePhases.end(),
                     [&](const char* p) { return phase == p; });
}

Json BuildSession(const Json& session_template, const SessionState& state, const Json& summoner) {
  Json session = session_template;
  session["phase"] = state.phase;
  if (state.mode != nullptr) ApplyMode(session, *state.mode);
  // Returns ahead of the replacement of a player below, so the champion, the summoner and the
  // player index have no effect on a watched game.
  if (state.phase == "WatchInProgress") {
    // The watched game's players, none of them the player.
    session["gameData"]["gameId"] = state.game_id;
    session["gameClient"]["running"] = true;
    session["gameClient"]["visible"] = true;
    return session;
  }
  if (!IsGamePhase(state.phase)) {
    const bool custom = state.mode != nullptr && state.mode->custom;
    ClearGameData(session);
    // ClearGameData has just written false here. Without a mode that false stands, whatever the
    // template said.
    if (state.mode != nullptr) session["gameData"]["isCustomGame"] = custom;
    if (state.phase == "ChampSelect" && !custom) session["gameData"]["gameId"] = state.game_id;
    return session;
  }

  // The other game phases, such as GameStart and EndOfGame, carry the players but show no running
  // game client.
  const bool running = state.phase == "InProgress" || state.phase == "Reconnect";
  session["gameClient"]["running"] = running;
  session["gameClient"]["visible"] = running;

  Json& data = session["gameData"];
  data["gameId"] = state.game_id;
  Json& selections = data["playerChampionSelections"];
  // The list must hold at least one entry from here on: the clamp below computes size() - 1, which
  // would wrap around to a huge index on an empty list.
  if (!selections.is_array() || selections.empty()) {
    selections = Json::array({Json{{"championId", 0},
                                   {"selectedSkinIndex", 0},
                                   {"spell1Id", 4},
                                   {"spell2Id", 14},
                                   {"summonerInternalName", "Player"}}});
  }

  // An internal name decides between the two forms of the document: with one, players are told
  // apart by name, without one by puuid.
  const std::string internal_name = TextMember(summoner, "internalName");
  const std::string puuid = TextMember(summoner, "puuid");
  const bool named = !internal_name.empty();

  // Every other player's puuid comes from its team entry, as the real
  // client's teams carry them; a player missing there gets a made-up one.
  if (!named) {
    // Counts only the players without a puuid, so the made-up ones differ from each other: the
    // first ends in 000000000001, the next in 000000000002.
    int made_up = 0;
    for (Json& selection : selections) {
      const Json* entry = FindTeamEntry(data, TextMember(selection, "summonerInternalName"));
      std::string other = TextMember(entry ? *entry : Json(), "puuid");
      if (other.empty()) other = fmt::format("00000000-0000-4000-8000-{:012d}", ++made_up);
      selection["puuid"] = other;
    }
  }

  // With ten selections, an index of 99 becomes 9 and an index of -3 becomes 0.
  const size_t index = std::min<size_t>(std::max(state.player_index, 0), selections.size() - 1);
  // Read before the selection is changed, since the template player's name is the one link to the
  // matching team entry.
  const std::string replaced = TextMember(selections[index], "summonerInternalName");
  if (Json* entry = FindTeamEntry(data, replaced)) {
    (*entry)["summonerInternalName"] = internal_name;
    (*entry)["summonerName"] = internal_name;
    (*entry)["puuid"] = puuid;
    // Without a numeric id in the summoner document, the template player's summonerId stays in the
    // entry.
    if (summoner.is_object() && summoner.contains("summonerId") &&
        summoner["summonerId"].is_number()) {
      (*entry)["summonerId"] = summoner["summonerId"];
    }
    (*entry)["championId"] = state.champion_id.value_or(0);
  }
  if (state.champion_id) {
    Json& mine = selections[index];
    mine["championId"] = *state.champion_id;
    mine["summonerInternalName"] = internal_name;
    if (!named) mine["puuid"] = puuid;
  } else {
    // With no champion yet, the player disappears from the selections while the team entry stays,
    // showing champion 0.
    selections.erase(selections.begin() + static_cast<std::ptrdiff_t>(index));
  }

  // Has to come last: FindTeamEntry above matches by the very names that are emptied here.
  if (!named) {
    // Today's clients name nobody: every summoner name is empty text.
    for (Json& selection : selections) selection["summonerInternalName"] = "";
    for (const char* team : {"teamOne", "teamTwo"}) {
      if (!data.contains(team) || !data[team].is_array()) continue;
      for (Json& entry : data[team]) {
        if (!entry.is_object()) continue;
        entry["summonerInternalName"] = "";
        entry["summonerName"] = "";
      }
    }
  }
  return session;
}

}  // namespace orvik::sim
