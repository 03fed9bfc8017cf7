// Change detection between two settings documents.
#ifndef ORVIK_GAMESETTINGS_HELPERS_H_
#define ORVIK_GAMESETTINGS_HELPERS_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gamesettings/gamesettings.h"

namespace orvik::gamesettings {

// Section name -> setting name -> true, for every setting that differs.
// A section appears only when at least one of its settings is marked; every
// boolean in it is true.
using ChangeSet = std::map<std::string, std::map<std::string, bool>>;

// The settings that differ between the earlier document `old` and the later
// one `current`; either may be no document, which counts as a document
// without sections, and a null section counts as a section without
// settings. A setting is marked when it is present on one side only, or on
// both with values that are not equal by json::Value's equality (same kind;
// 0 equals -0; arrays element by element in order; objects name by name).
// Returns an empty change set, never an absent one, when nothing differs.
// Neither document is changed.
ChangeSet GetChanges(const std::optional<GameSettings>& old,
                     const std::optional<GameSettings>& current);

// Whether the document `held` holds every setting of `set` with an equal
// value (json::Value equality). Settings of `held` that `set` lacks (a
// section a client update added) do not matter; a null or empty section of
// `set` asks for nothing. No document holds no document only, and is held
// by none.
bool Holds(const std::optional<GameSettings>& held, const std::optional<GameSettings>& set);

// The settings of `settings` that `base` lacks or holds with another value
// (json::Value equality, as GetChanges compares), each in its section with
// its value from `settings`. Sections left with no such setting, and null
// sections, are left out; no document as `base` counts as one without
// sections. Empty exactly when every setting of `settings` is in `base` with
// an equal value, whatever else `base` holds.
GameSettings SettingsThatDiffer(const std::optional<GameSettings>& base,
                                const GameSettings& settings);

// Sets `k` to `v` in `m` and returns the map; when `m` is absent a new empty
// map is made first.
std::map<std::string, bool> safeMapBoolAdd(std::optional<std::map<std::string, bool>> m,
                                           std::string_view k, bool v);

}  // namespace orvik::gamesettings

#endif  // ORVIK_GAMESETTINGS_HELPERS_H_
