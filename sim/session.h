// The gameflow session that the simulated client reports.
//
// The session is derived from a real in-progress session (the template) so
// that its shape, keys and value kinds are those of the real client; only
// the phase, the game id and the players' champion selections change.
#ifndef ORVIK_SIM_SESSION_H_
#define ORVIK_SIM_SESSION_H_

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvik::sim {

// Keeps member order as the fixtures have it, like the real client's answers.
using Json = nlohmann::ordered_json;

struct SessionState {
  // The client's phase text ("Lobby", "InProgress", ...). "None" means that
  // there is no session at all: the client answers 404.
  std::string phase = "None";
  // The current player's champion; nothing while it is not yet known (the
  // player's entry is then missing from the selections).
  std::optional<int64_t> champion_id;
  int64_t game_id = 0;
  // Position of the current player among the champion selections; clamped
  // to the list.
  int player_index = 0;
};

// True for the phases in which the client reports a game with its players:
// from GameStart through EndOfGame.
bool IsGamePhase(const std::string& phase);

// Builds the session body for `state`. `summoner` is the current-summoner
// document (anything that is not an object counts as an empty one).
//
// Outside game phases the game data is empty: game id 0, no selections, no
// teams. In game phases the template's players stay, and one of them is
// replaced by the current player with `state.champion_id`:
//  - a summoner with an internal name (clients before the Riot ID change)
//    is named by it in its selection and team entry, the other players keep
//    their names;
//  - a summoner without one (today's clients) is known only by its puuid:
//    every selection carries a "puuid" and every summoner name is empty, as
//    current clients report them.
Json BuildSession(const Json& session_template, const SessionState& state, const Json& summoner);

}  // namespace orvik::sim

#endif  // ORVIK_SIM_SESSION_H_
