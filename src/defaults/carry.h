// How a change of the default set reaches one saved set.
//
// A saved set is, as the player sees it, "my default, plus what this
// champion does differently". When the default changes, each setting that
// the new default holds with a new value (or newly) is carried into a set
// where the set held the old default's value or lacked the setting; a set
// that held a value of its own keeps it. Settings the new default lacks are
// left alone in every set.
#ifndef ORVIK_DEFAULTS_CARRY_H_
#define ORVIK_DEFAULTS_CARRY_H_

#include <optional>
#include <string>
#include <vector>

#include "gamesettings/gamesettings.h"

namespace orvik::defaults {

// One setting: its section and its name.
struct SettingKey {
  std::string section;
  std::string setting;
  bool operator<(const SettingKey& o) const {
    return section != o.section ? section < o.section : setting < o.setting;
  }
  bool operator==(const SettingKey& o) const {
    return section == o.section && setting == o.setting;
  }
};

// The settings that `newDefault` holds with a value that `oldDefault` lacks
// or holds otherwise (json::Value equality), in the order of sections, then
// settings, by name. No old document counts as one without sections.
std::vector<SettingKey> DefaultChanges(const std::optional<gamesettings::GameSettings>& oldDefault,
                                       const gamesettings::GameSettings& newDefault);

// What a change of the default does to one set.
struct Carried {
  // The set after the change (equal to the set when nothing changed).
  gamesettings::GameSettings after;
  // Whether `after` differs from the set.
  bool changed = false;
  // The settings of `changes` where the set keeps a value of its own (one
  // that is neither the old default's nor the new default's).
  std::vector<SettingKey> ownKept;
};

// Carries `changes` (DefaultChanges of the two defaults) into `set`: each
// setting takes the new default's value where the set lacks it (also under
// a null or missing section) or holds the old default's value. No new
// default changes nothing.
Carried Carry(const std::optional<gamesettings::GameSettings>& oldDefault,
              const std::optional<gamesettings::GameSettings>& newDefault,
              const std::vector<SettingKey>& changes, const gamesettings::GameSettings& set);

// The settings of `set` that are its own (SettingsThatDiffer from
// `defaults`) and that `held` holds with the same value: what a set put into
// the client still leaves there. In the order of sections, then settings.
std::vector<SettingKey> OwnSettingsHeld(const std::optional<gamesettings::GameSettings>& defaults,
                                        const gamesettings::GameSettings& set,
                                        const std::optional<gamesettings::GameSettings>& held);

// The settings that `previous` held of its own (SettingsThatDiffer from
// `defaults`) and that `saved`, which replaces it, gives back: holds with
// the default's value (or lacks, where the default does), or with the value
// of `putIn` (a set Orvik had put into the client, whose settings came
// along). A setting the player set to anything else is no loss. In the
// order of sections, then settings.
std::vector<SettingKey> OwnSettingsGivenBack(
    const std::optional<gamesettings::GameSettings>& defaults,
    const gamesettings::GameSettings& previous, const gamesettings::GameSettings& saved,
    const std::optional<gamesettings::GameSettings>& putIn);

}  // namespace orvik::defaults

#endif  // ORVIK_DEFAULTS_CARRY_H_
