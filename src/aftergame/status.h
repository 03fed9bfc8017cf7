// What Orvik knows of the client and of the last game, in the player's
// words: the set it last put into the client, whether a game is on, and
// what "/keep" would save. For "/status", and for whatever else shows it.
#ifndef ORVIK_AFTERGAME_STATUS_H_
#define ORVIK_AFTERGAME_STATUS_H_

#include <string>
#include <vector>

#include "aftergame/kept.h"

namespace orvik::aftergame {

// A set Orvik put in, named as players know it, with when: "Kai'Sa's set
// (Orvik put it in at lock-in)", "the set \"mages\" (Orvik put it in for
// Syndra at lock-in)", "the set \"ahri\" (put in with \"/apply ahri\")",
// "your default (Orvik put it back after the game)", "your default (Orvik
// put it in when it changed)". Control characters are escaped.
std::string DescribePutIn(const PutIn& putIn);

// The lines of "/status", each without its line end:
//   The client holds Kai'Sa's set (Orvik put it in at lock-in), as far as Orvik knows
//   A game is on
//   From the last game with Kai'Sa, "/keep" saves 1 setting (CastSpell2) for Kai'Sa
std::vector<std::string> StatusLines(const KeptSettings& kept);

}  // namespace orvik::aftergame

#endif  // ORVIK_AFTERGAME_STATUS_H_
