#include "game/game.h"

#include <cmath>
#include <cstdint>

#include <utf8proc.h>

#include "game/general_format.h"
#include "plog/plog.h"

namespace orvik::game {
namespace {

// Lower-cases UTF-8 text code point by code point by the Unicode simple
// lower-case mapping; each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string LowerUnicode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    } else {
      cp = utf8proc_tolower(cp);
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t len = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
    p += n;
    left -= n;
  }
  return out;
}

bool Matches(const PlayerChampionSelection& selection, std::string_view name,
             std::string_view puuid) {
  if (!puuid.empty() && !selection.Puuid.empty() && puuid == selection.Puuid) return true;
  if (name.empty() || selection.SummonerInternalName.empty()) return false;
  return LowerUnicode(name) == LowerUnicode(selection.SummonerInternalName);
}

// The id cut toward zero, in decimal. An id outside the 64-bit range (or not
// a number) gives its general form, which is no champion's key.
std::string ChampionNumber(double id) {
  const double cut = std::trunc(id);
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
  plog::Debugf("PlayerChampionSelections: %s\n", FormatSelections(GameData.PlayerChampionSelections));
  for (const PlayerChampionSelection& selection : GameData.PlayerChampionSelections) {
    plog::Debugf("Is %s == %s?\n", summonerInternalName, selection.SummonerInternalName);
    if (Matches(selection, summonerInternalName, summonerPuuid)) {
      return ChampionNumber(selection.ChampionID);
    }
  }
  return "";
}

}  // namespace orvik::game
