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

#include "sim/modes.h"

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
  // The game's id: shown from champion select on (0 there in custom games),
  // and while a game is watched.
  int64_t game_id = 0;
  // Position of the current player among the champion selections; clamped
  // to the list.
  int player_index = 0;
  // The queue and game mode (modes.h); null: the template's own (an ARAM
  // queue), as before modes were simulated.
  const GameModeRow* mode = nullptr;
};

// True for the phases in which the client reports a game with its players:
// from GameStart through EndOfGame.
bool IsGamePhase(const std::string& phase);

// Builds the session body for `state`. `summoner` is the current-summoner
// document (anything that is not an object counts as an empty one).
//
// A mode sets the queue, the map's game mode and whether the game is a
// custom one, in every phase. Outside game phases the game data is empty:
// no selections, no teams, and game id 0 but in champion select, where it
// is already the coming game's (for custom games 0 until the game starts).
// While a game is watched ("WatchInProgress") the template's players and
// the game id show, and the player is none of them. In game phases the template's players stay, and
// one of them is replaced by the current player with `state.champion_id`:
//  - a summoner with an internal name (clients before the Riot ID change)
//    is named by it in its selection and team entry, the other players keep
//    their names;
//  - a summoner without one (today's clients) is known only by its puuid:
//    every selection carries a "puuid" and every summoner name is empty, as
//    current clients report them.
Json BuildSession(const Json& session_template, const SessionState& state, const Json& summoner);

}  // namespace orvik::sim

#endif  // ORVIK_SIM_SESSION_H_
