/*
 * Compares settings documents one setting at a time. GetChanges runs the one-sided MarkDifferences
 * in both directions into a shared change set, while SettingsThatDiffer and Holds look in one
 * direction only and ignore extras on the other side. All of them use json::Value equality and
 * treat a null section as one without settings, so such a section gives no mark and no demand of
 * its own.
 */
#include "gamesettings/helpers.h"

#include <utility>

namespace orvik::gamesettings {
namespace {

// The settings of section `name` in `settings`, or nullptr when there is no
// document, no such section, or the section is null.
const Section* FindSection(const std::optional<GameSettings>& settings, const std::string& name) {
  if (!settings.has_value()) return nullptr;
  auto it = settings->find(name);
  if (it == settings->end() || !it->second.has_value()) return nullptr;
  // Points into `settings`, so the result must not outlive that document.
  return &*it->second;
}

void Mark(ChangeSet* changes, const std::string& section, const std::string& setting) {
  std::optional<std::map<std::string, bool>> entry;
  if (auto it = changes->find(section); it != changes->end()) {
    // The inner map is moved out, extended by safeMapBoolAdd and assigned back below. In between,
    // the entry in `changes` is in a moved-from state and must not be read.
    entry = std::move(it->second);
  }
  changes->insert_or_assign(section, safeMapBoolAdd(std::move(entry), setting, true));
}

// Marks every setting of `from` that `other` lacks or holds with another
// value.
void MarkDifferences(const std::optional<GameSettings>& from,
                     const std::optional<GameSettings>& other, ChangeSet* changes) {
  if (!from.has_value()) return;
  for (const auto& [section_name, section] : *from) {
    if (!section.has_value()) continue;
    const Section* other_section = FindSection(other, section_name);
    for (const auto& [setting, value] : *section) {
      if (other_section == nullptr) {
        Mark(changes, section_name, setting);
        continue;
      }
      auto found = other_section->find(setting);
      if (found == other_section->end() || !(found->second == value)) {
        Mark(changes, section_name, setting);
      }
    }
  }
}

}  // namespace

ChangeSet GetChanges(const std::optional<GameSettings>& old,
                     const std::optional<GameSettings>& current) {
  ChangeSet changes;
  MarkDifferences(old, current, &changes);
  // The first pass finds settings that are gone or changed, the second adds those that are new. A
  // changed value is marked by both, which is harmless because marking again just stores true once
  // more. With old {a:1,b:2} and current {a:3,c:4} the passes mark a, b and then a, c.
  MarkDifferences(current, old, &changes);
  return changes;
}

GameSettings SettingsThatDiffer(const std::optional<GameSettings>& base,
                                const GameSettings& settings) {
  GameSettings differ;
  for (const auto& [section_name, section] : settings) {
    if (!section.has_value()) continue;
    const Section* base_section = FindSection(base, section_name);
    Section changed;
    for (const auto& [setting, value] : *section) {
      if (base_section != nullptr) {
        auto found = base_section->find(setting);
        if (found != base_section->end() && found->second == value) continue;
      }
      changed.emplace(setting, value);
    }
    // A section is added only when something in it differs, so an empty result means `base`
    // already has all the settings.
    if (!changed.empty()) differ.emplace(section_name, std::move(changed));
  }
  return differ;
}

std::map<std::string, bool> safeMapBoolAdd(std::optional<std::map<std::string, bool>> m,
                                           std::string_view k, bool v) {
  if (!m.has_value()) m.emplace();
  m->insert_or_assign(std::string(k), v);
  return std::move(*m);
}

bool Holds(const std::optional<GameSettings>& held, const std::optional<GameSettings>& set) {
  // Absence matches absence only: an empty `set` still needs some document in `held`.
  if (!set) return !held;
  if (!held) return false;
  for (const auto& [sectionName, section] : *set) {
    // Skipped before the lookup, so `held` need not even have a section of this name.
    if (!section || section->empty()) continue;
    auto heldSection = held->find(sectionName);
    if (heldSection == held->end() || !heldSection->second) return false;
    for (const auto& [name, value] : *section) {
      auto heldValue = heldSection->second->find(name);
      if (heldValue == heldSection->second->end() || !(heldValue->second == value)) return false;
    }
  }
  return true;
}

}  // namespace orvik::gamesettings
