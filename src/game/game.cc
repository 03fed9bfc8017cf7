/*
 * Reads two facts from an already filled Game record: its phase and the champion a summoner
 * picked. The lookup logs the selection list through FormatSelections, then walks it in order,
 * asking Matches about one selection at a time and passing the first hit's id to ChampionNumber.
 * The functions hold no state, so calls may come in any order.
 */
#include "game/game.h"

#include <cmath>
#include <cstdint>

#include "game/general_format.h"
#include "plog/plog.h"
#include "text/lower.h"

namespace orvik::game {
namespace {

bool Matches(const PlayerChampionSelection& selection, std::string_view name,
             std::string_view puuid) {
  // Two different puuids do not reject the selection; control falls through, and equal names can
  // still match it.
  if (!puuid.empty() && !selection.Puuid.empty() && puuid == selection.Puuid) return true;
  // Without this guard two empty names would compare equal, and the first nameless selection would
  // be taken for the summoner's.
  if (name.empty() || selection.SummonerInternalName.empty()) return false;
  return text::ToLower(name) == text::ToLower(selection.SummonerInternalName);
}

// The id cut toward zero, in decimal. An id outside the 64-bit range (or not
// a number) gives its general form, which is no champion's key.
std::string ChampionNumber(double id) {
  const double cut = std::trunc(id);
  // The bounds are -2^63 (allowed) and 2^63 (excluded), because a cast outside them is undefined.
  // The negated form also catches NaN, for which both comparisons are false.
  if (!(cut >= -9223372036854775808.0 && cut < 9223372036854775808.0)) {
    return FormatGeneral(id);
  }
  return std::to_string(static_cast<std::int64_t>(cut));
}

}  // namespace

int Game::GetPhase() const {
  if (Phase.empty()) return Phase_NO_GAME;
  if (Phase == "InProgress") return Phase_IN_PROGRESS;
  if (Phase == "ChampSelect") return Phase_CHAMP_SELECT;
  if (Phase == "Lobby") return Phase_LOBBY;
  if (Phase == "Matchmaking") return Phase_MATCHMAKING;
  return Phase_UNKNOWN;
}

std::string FormatSelections(const std::vector<PlayerChampionSelection>& selections) {
  std::string out = "[";
  for (std::size_t i = 0; i < selections.size(); ++i) {
    const PlayerChampionSelection& s = selections[i];
    if (i > 0) out.push_back(' ');
    out.push_back('{');
    out.append(FormatGeneral(s.ChampionID)).push_back(' ');
    out.append(FormatGeneral(s.SelectedSkinIndex)).push_back(' ');
    out.append(FormatGeneral(s.Spell1ID)).push_back(' ');
    out.append(FormatGeneral(s.Spell2ID)).push_back(' ');
    out.append(s.SummonerInternalName).push_back(' ');
    out.append(s.Puuid).push_back('}');
  }
  out.push_back(']');
  return out;
}

std::string Game::GetChampionNumberForSummoner(std::string_view summonerInternalName,
                                               std::string_view summonerPuuid) const {
  plog::Debugf("Summoner: %s\n", summonerInternalName);
  // "PlayerChampionSelections: %v\n": {fmt} has no %v, so the list's general
  // form is built by FormatSelections and passed as text.
  plog::Debugf("PlayerChampionSelections: %s\n",
               FormatSelections(GameData.PlayerChampionSelections));
  for (const PlayerChampionSelection& selection : GameData.PlayerChampionSelections) {
    plog::Debugf("Is %s == %s?\n", summonerInternalName, selection.SummonerInternalName);
    if (Matches(selection, summonerInternalName, summonerPuuid)) {
      return ChampionNumber(selection.ChampionID);
    }
  }
  return "";
}

}  // namespace orvik::game
