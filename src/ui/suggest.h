// Champion names close to a typed name, for the warning that a saved name
// belongs to no champion.
#ifndef ORVIK_UI_SUGGEST_H_
#define ORVIK_UI_SUGGEST_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvik::ui {

// The distance of `typed` (a normalised console line) from the champion
// name `champion`: the optimal-string-alignment edit distance (insertions,
// deletions, substitutions and swaps of two neighbours, each 1, counted in
// code points) between the two without letter case, spaces and punctuation,
// or between `typed` so and one word of two or more letters of the name,
// whichever is smaller; so
// "kaisa" is 0 from "Kai'Sa", "nunu" 0 from "Nunu & Willump" and "ahir" 1
// from "Ahri".
int NameDistance(std::string_view typed, std::string_view champion);

// At most `limit` names of `champions` whose NameDistance from `typed` is at
// most a third of the typed letters (at least 1; 0 for fewer than three
// letters), closest first; ties go to
// the name closer as a whole, then to byte order. Each name at most once.
std::vector<std::string> ClosestChampionNames(std::string_view typed,
                                              const std::vector<std::string>& champions,
                                              std::size_t limit = 3);

}  // namespace orvik::ui

#endif  // ORVIK_UI_SUGGEST_H_
