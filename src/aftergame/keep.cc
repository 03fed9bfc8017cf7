/*
 * Works out what saving a game's changes would write and under which name, without writing
 * anything itself. PlanKeep settles the name, reads what is stored there, and takes the default as
 * the base when nothing is. It then asks HoldsChanges whether the stored set has the changes
 * already, and LayOverChanges for the document to save. Both walk `changed.changes` for the names
 * of the settings and look their values up in `changed.after`.
 */
#include "aftergame/keep.h"

#include <utility>

#include "gamesettings/change_lines.h"
#include "settingsdb/file_name.h"

namespace orvik::aftergame {

using gamesettings::GameSettings;
using settingsdb::kDefaultName;

GameSettings LayOverChanges(const std::optional<GameSettings>& base, const Changed& changed) {
  GameSettings laid = base.value_or(GameSettings());
  const std::optional<GameSettings> after(changed.after);
  for (const auto& [section, settings] : changed.changes) {
    for (const auto& [setting, marked] : settings) {
      const json::Value* value = gamesettings::LookUpSetting(after, section, setting);
      // Indexing adds a section the base lacks, without a value; it gets one only once there is a
      // setting to put in it.
      std::optional<gamesettings::Section>& into = laid[section];
      if (value == nullptr) {
        if (into.has_value()) into->erase(setting);
        continue;
      }
      if (!into.has_value()) into.emplace();
      (*into)[setting] = *value;
    }
  }
  return laid;
}

bool HoldsChanges(const std::optional<GameSettings>& set, const Changed& changed) {
  if (!set.has_value()) return false;
  const std::optional<GameSettings> after(changed.after);
  for (const auto& [section, settings] : changed.changes) {
    for (const auto& [setting, marked] : settings) {
      const json::Value* wanted = gamesettings::LookUpSetting(after, section, setting);
      const json::Value* held = gamesettings::LookUpSetting(set, section, setting);
      // A setting missing from `after` must be missing here too; otherwise it must be present and
      // equal, so "[e]" held where "[Alt][e]" is wanted fails.
      if (wanted == nullptr ? held != nullptr : held == nullptr || !(*held == *wanted)) {
        return false;
      }
    }
  }
  return true;
}

Result<KeepPlan> PlanKeep(settingsdb::SettingsDB& db, const Changed& changed, bool asDefault) {
  KeepPlan plan;
  plan.name = asDefault ? std::string(kDefaultName) : changed.champion;
  if (!asDefault && !changed.set.empty() && changed.set != kDefaultName &&
      !settingsdb::SameChampionName(changed.set, changed.champion)) {
    // The game used another set (its group's): the change goes there, while
    // that set is saved.
    Result<std::optional<GameSettings>> shared = db.GetSettings(changed.set);
    if (!shared) return shared.error();
    if (shared->has_value()) {
      plan.name = changed.set;
      plan.shared = true;
      plan.stored = std::move(*shared);
    }
  }
  if (!plan.shared) {
    Result<std::optional<GameSettings>> stored = db.GetSettings(plan.name);
    if (!stored) return stored.error();
    plan.stored = std::move(*stored);
  }
  // A copy, so that `plan.stored` stays empty when the default becomes the base: values that only
  // the default holds must not count as kept under `name`.
  std::optional<GameSettings> base = plan.stored;
  if (!base.has_value()) {
    Result<std::optional<GameSettings>> defaults = db.GetDefaultSettings();
    if (!defaults) return defaults.error();
    base = std::move(*defaults);
  }
  plan.keptAlready = HoldsChanges(plan.stored, changed);
  plan.after = LayOverChanges(base, changed);
  return plan;
}

}  // namespace orvik::aftergame
