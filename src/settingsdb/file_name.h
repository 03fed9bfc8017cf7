// How a champion name maps to its settings file.
#ifndef ORVIK_SETTINGSDB_FILE_NAME_H_
#define ORVIK_SETTINGSDB_FILE_NAME_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::settingsdb {

// Refuses a champion name that could name a file outside the settings
// directory or a different file than it says: one holding a slash, a
// backslash, a colon (a drive on Windows) or a NUL character (the end of a
// path for the operating system), and one whose file Windows takes for a
// device rather than a file ("con", "NUL", "com1", "lpt1.x", "aux ": the
// file name up to its first point, without the spaces that end it, is CON,
// PRN, AUX, NUL, or COM or LPT with a digit, in any letter case). Device names
// are refused on every system, so that the settings directory stays usable
// on Windows. Every other name is accepted.
Status checkChampionName(std::string_view champion);

// The settings file name for `champion`: the name lower-cased code point by
// code point with the Unicode simple lower-case mapping, followed by
// ".json". Nothing else changes: spaces, points, apostrophes and ampersands
// stay, and bytes that are not valid UTF-8 are kept as they are.
std::string championToFileName(std::string_view champion);

// Whether the two names name the same settings file.
bool SameChampionName(std::string_view a, std::string_view b);

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_FILE_NAME_H_
