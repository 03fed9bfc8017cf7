/*
 * Compares settings documents one setting at a time to find which values of a changed default
 * reach a saved set and which values that set holds apart from it. DefaultChanges yields the list
 * of keys that Carry then walks, so both need the same pair of defaults. The two OwnSettings
 * functions start from SettingsThatDiffer instead and check each difference against a further
 * document. The arguments are only read, and no state is kept between calls.
 */
#include "defaults/carry.h"

#include "gamesettings/change_lines.h"
#include "gamesettings/helpers.h"

namespace orvik::defaults {

using gamesettings::GameSettings;
using gamesettings::LookUpSetting;

std::vector<SettingKey> DefaultChanges(const std::optional<GameSettings>& oldDefault,
                                       const GameSettings& newDefault) {
  std::vector<SettingKey> keys;
  // LookUpSetting takes an optional document: made once, not per setting.
  const std::optional<GameSettings> fresh(newDefault);
  const gamesettings::ChangeSet changes = gamesettings::GetChanges(oldDefault, fresh);
  for (const auto& [section, settings] : changes) {
    for (const auto& [setting, marked] : settings) {
      // A setting only the old default held is no value to carry.
      if (LookUpSetting(fresh, section, setting) == nullptr) continue;
      keys.push_back({section, setting});
    }
  }
  return keys;
}

Carried Carry(const std::optional<GameSettings>& oldDefault,
              const std::optional<GameSettings>& newDefault, const std::vector<SettingKey>& changes,
              const GameSettings& set) {
  Carried carried{set, false, {}};
  // LookUpSetting takes an optional document; the values found point into it.
  const std::optional<GameSettings> held(set);
  for (const SettingKey& key : changes) {
    const json::Value* fresh = LookUpSetting(newDefault, key.section, key.setting);
    if (fresh == nullptr) continue;
    const json::Value* own = LookUpSetting(held, key.section, key.setting);
    const json::Value* old = LookUpSetting(oldDefault, key.section, key.setting);
    // This test has to come before the next one: with old "[p]", new "[b]" and a set already at
    // "[b]", the next one would list the key in ownKept.
    if (own != nullptr && *own == *fresh) continue;  // follows already
    // Where the old default lacked the setting, the set cannot have been following it, so a value
    // other than the new one counts as its own.
    if (own != nullptr && (old == nullptr || !(*own == *old))) {
      carried.ownKept.push_back(key);
      continue;
    }
    // The subscript adds a missing section as an empty optional, and a null section is empty too;
    // either needs a value before a setting can be stored in it.
    std::optional<gamesettings::Section>& section = carried.after[key.section];
    if (!section.has_value()) section.emplace();
    (*section)[key.setting] = *fresh;
    carried.changed = true;
  }
  return carried;
}

std::vector<SettingKey> OwnSettingsHeld(const std::optional<GameSettings>& defaults,
                                        const GameSettings& set,
                                        const std::optional<GameSettings>& held) {
  std::vector<SettingKey> keys;
  for (const auto& [section, settings] : gamesettings::SettingsThatDiffer(defaults, set)) {
    if (!settings.has_value()) continue;
    for (const auto& [setting, value] : *settings) {
      const json::Value* there = LookUpSetting(held, section, setting);
      if (there != nullptr && *there == value) keys.push_back({section, setting});
    }
  }
  return keys;
}

std::vector<SettingKey> OwnSettingsGivenBack(const std::optional<GameSettings>& defaults,
                                             const GameSettings& previous,
                                             const GameSettings& saved,
                                             const std::optional<GameSettings>& putIn) {
  // Two absent settings count as equal, so a setting that both `saved` and the default lack is
  // given back.
  const auto same = [](const json::Value* a, const json::Value* b) {
    return a == nullptr ? b == nullptr : b != nullptr && *a == *b;
  };
  std::vector<SettingKey> keys;
  const std::optional<GameSettings> now(saved);
  for (const auto& [section, settings] : gamesettings::SettingsThatDiffer(defaults, previous)) {
    if (!settings.has_value()) continue;
    for (const auto& [setting, own] : *settings) {
      const json::Value* held = LookUpSetting(now, section, setting);
      if (held != nullptr && *held == own) continue;  // still its own
      const json::Value* fromDefault = LookUpSetting(defaults, section, setting);
      const json::Value* fromPutIn = LookUpSetting(putIn, section, setting);
      // Absence can match the default but not `putIn`: where the default holds a setting that
      // `saved` and `putIn` both lack, the key is not listed.
      if (same(held, fromDefault) || (fromPutIn != nullptr && same(held, fromPutIn))) {
        keys.push_back({section, setting});
      }
    }
  }
  return keys;
}

}  // namespace orvik::defaults
