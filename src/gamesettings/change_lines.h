// The change report: one line per setting that differs between two
// settings documents.
#ifndef ORVIK_GAMESETTINGS_CHANGE_LINES_H_
#define ORVIK_GAMESETTINGS_CHANGE_LINES_H_

#include <optional>
#include <string>
#include <string_view>

#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "json/value.h"

namespace orvik::gamesettings {

// A value as the report shows it: text unchanged and unquoted; a number in
// its shortest form (json::FormatNumber: 1, 0.5, 100); true or false; an
// array or object as its canonical JSON; null and an absent value (nullptr)
// as "<nil>".
std::string PlainValue(const json::Value* value);

// The value under `section` and `setting` in `doc`, or nullptr when there
// is no document, no such section, a null section or no such setting.
const json::Value* LookUpSetting(const std::optional<GameSettings>& doc, const std::string& section,
                                 const std::string& setting);

// The setting name as the report shows it: a leading "evt" (exactly these
// three lower-case letters) is cut off once; "evt" alone gives "".
std::string DisplayName(const std::string& setting);

// For each setting marked in `changes`, the line "%s: %s -> %s\n" with its
// display name, its value in `old` and its value in `current`, each with its
// control characters escaped (EscapeControlCharacters, base/escape.h). Lines come in
// the order of the change set (sections, then settings, by name).
std::string FormatChangeLines(const ChangeSet& changes, const std::optional<GameSettings>& old,
                              const std::optional<GameSettings>& current);

// The lines of a report under a heading such as "Differences from default
// settings:": FormatChangeLines, or when nothing changed the one line
// "None: " followed by `sameAs` ("the same as your default settings"), so
// that a heading never stands alone.
std::string FormatChangesUnderHeading(const ChangeSet& changes,
                                      const std::optional<GameSettings>& old,
                                      const std::optional<GameSettings>& current,
                                      std::string_view sameAs);

// What FormatChangesUnderHeading says under the two headings of a save.
inline constexpr std::string_view kSameAsDefault = "the same as your default settings";
inline constexpr std::string_view kSameAsBefore = "the same as the settings saved before";

// "1 setting", "2 settings", "0 settings".
std::string CountOfSettings(int count);

}  // namespace orvik::gamesettings

#endif  // ORVIK_GAMESETTINGS_CHANGE_LINES_H_
