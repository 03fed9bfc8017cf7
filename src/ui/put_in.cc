// The editor's words about sets that Orvik put into the client and about a
// new default reaching the saved sets (ui.h: refuseChampionSetAsDefault,
// noticePutInSet, writeStep).
#include <fmt/printf.h>

#include <optional>
#include <string>
#include <vector>

#include "aftergame/status.h"
#include "base/escape.h"
#include "defaults/carry.h"
#include "defaults/report.h"
#include "gamesettings/change_lines.h"
#include "settingsdb/file_name.h"
#include "ui/ui.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;
using settingsdb::kDefaultName;

// How many settings a line names before "and N more".
constexpr size_t kSettingsNamed = 5;

// A set that Orvik put in for a champion (not the default), of which the
// client may still hold settings.
bool IsChampionSet(const std::optional<aftergame::PutIn>& last) {
  return last.has_value() && last->set != kDefaultName && last->document.has_value();
}

std::string SettingNames(const std::vector<defaults::SettingKey>& keys) {
  std::string text;
  for (size_t i = 0; i < keys.size() && i < kSettingsNamed; ++i) {
    if (i > 0) text += ", ";
    text += EscapeControlCharacters(gamesettings::DisplayName(keys[i].setting));
  }
  if (keys.size() > kSettingsNamed)
    text += fmt::sprintf(" and %d more", keys.size() - kSettingsNamed);
  return text;
}

}  // namespace

Result<bool> UI::refuseChampionSetAsDefault() {
  const std::optional<aftergame::PutIn> last = kept_ ? kept_->LastPutIn() : std::nullopt;
  if (!IsChampionSet(last)) return false;
  Result<std::optional<GameSettings>> defaults = settingsDB_->GetDefaultSettings();
  if (!defaults) return Errorf("unable to get default settings: %s", defaults.error().message());
  Result<std::optional<GameSettings>> current = lolClient_->GetGameSettings();
  if (!current) return Errorf("Unable to get new game settings: %s", current.error().message());
  // Only what the set does differently matters: a client that holds none of
  // it (the default is back, or the player set everything up anew) saves.
  if (defaults::OwnSettingsHeld(*defaults, *last->document, *current).empty()) return false;
  WriteLine(fmt::sprintf(
      "Nothing saved: the client holds %s, not your default. Type \"default\" again to save it as "
      "your default anyway, or \"/apply default\" first to start from your default",
      aftergame::DescribePutIn(*last)));
  return true;
}

void UI::noticePutInSet(const std::string& saved) {
  if (saved == kDefaultName) return;
  const std::optional<aftergame::PutIn> last = kept_ ? kept_->LastPutIn() : std::nullopt;
  if (!IsChampionSet(last) || settingsdb::SameChampionName(last->set, saved)) return;
  // The notice adds to a save that went through: a read that fails here
  // leaves it out.
  Result<std::optional<GameSettings>> defaults = settingsDB_->GetDefaultSettings();
  Result<std::optional<GameSettings>> stored = settingsDB_->GetSettings(saved);
  if (!defaults || !stored || !stored->has_value()) return;
  const std::vector<defaults::SettingKey> held =
      defaults::OwnSettingsHeld(*defaults, *last->document, *stored);
  if (held.empty()) return;
  WriteLine(fmt::sprintf(
      "These settings hold %s of %s where it differs from your default: %s. To save only your "
      "change, type \"/apply default\", make the change again and type \"%s\"",
      gamesettings::CountOfSettings(static_cast<int>(held.size())), aftergame::DescribePutIn(*last),
      SettingNames(held), EscapeControlCharacters(saved)));
}

void UI::noticeOwnGivenBack(const std::string& saved, const GameSettings& previous,
                            const GameSettings& current) {
  if (saved == kDefaultName) return;
  // The notice adds to a save that went through: a read that fails here
  // leaves it out.
  Result<std::optional<GameSettings>> defaults = settingsDB_->GetDefaultSettings();
  if (!defaults) return;
  const std::optional<aftergame::PutIn> last = kept_ ? kept_->LastPutIn() : std::nullopt;
  std::optional<GameSettings> putIn;
  if (IsChampionSet(last) && !settingsdb::SameChampionName(last->set, saved)) {
    putIn = last->document;
  }
  const std::vector<defaults::SettingKey> givenBack =
      defaults::OwnSettingsGivenBack(*defaults, previous, current, putIn);
  if (givenBack.empty()) return;
  const std::string name = EscapeControlCharacters(saved);
  WriteLine(fmt::sprintf(
      "This save gives back %s that %s had of its own: %s. \"/undo %s\" brings %s back",
      gamesettings::CountOfSettings(static_cast<int>(givenBack.size())),
      EscapeControlCharacters(championNames_.DisplayNameOf(saved).value_or(saved)),
      SettingNames(givenBack), name, givenBack.size() == 1 ? "it" : "them"));
}

void UI::writeStep(const defaults::StepReport& step) {
  const std::string said = defaults::DescribeStep(step, [this](const std::string& stored) {
    return championNames_.DisplayNameOf(stored).value_or(stored);
  });
  if (!said.empty()) WriteLine(said);
}

}  // namespace orvik::ui
