/*
 * Holds the fixed table of simulated game modes and gives it out whole, as one row found by name,
 * or as a line of names. The rows are constants with static storage, so the spans and pointers
 * handed out stay valid for the whole run.
 */
#include "sim/modes.h"

#include <array>

namespace orvik::sim {
namespace {

// Queue ids and game modes as today's client has them; see modes.h for
// what is assumed.
constexpr std::array<GameModeRow, 9> kModes = {{
    {"draft", 400, "CLASSIC", 11, "NORMAL", PickStyle::kDraft, 5, false, false},
    {"aram", 450, "ARAM", 12, "ARAM_UNRANKED_5x5", PickStyle::kCards, 5, false, false},
    {"mayhem", 2400, "KIWI", 12, "KIWI", PickStyle::kCards, 5, false, false},
    {"arena", 1700, "CHERRY", 30, "CHERRY", PickStyle::kDraft, 2, false, false},
    {"swiftplay", 480, "SWIFTPLAY", 11, "SWIFTPLAY", PickStyle::kGameLaunch, 5, false, false},
    {"tft", 1090, "TFT", 22, "NORMAL_TFT", PickStyle::kNone, 1, false, false},
    {"spectate", 420, "CLASSIC", 11, "RANKED_SOLO_5x5", PickStyle::kNone, 5, false, true},
    {"custom", -1, "CLASSIC", 11, "", PickStyle::kDraft, 5, true, false},
    {"practice", -1, "PRACTICETOOL", 11, "", PickStyle::kDraft, 1, true, false},
}};

}  // namespace

std::span<const GameModeRow> GameModes() { return kModes; }

// The name is the key, as custom and practice share the id -1. An unknown name gives nullptr.
const GameModeRow* FindGameMode(const std::string& name) {
  for (const GameModeRow& row : kModes) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string GameModeNames() {
  std::string names;
  // The space goes before each name but the first: "draft aram mayhem" and so on.
  for (const GameModeRow& row : kModes) names += (names.empty() ? "" : " ") + std::string(row.name);
  return names;
}

}  // namespace orvik::sim
