/*
 * Recognises the "/keep" line and turns the last game's changes into a save. UI::keep first rules
 * out a wrong argument, a running game and an absence of changes, answering each in words with an
 * OK status. It then settles the name to save under, compares with what is stored there and hands
 * over to saveSettings. A failed lookup or save comes back as an error.
 */
#include "ui/keep.h"

#include <fmt/printf.h>

#include <optional>

#include "ui/group_commands.h"
#include "ui/parse_string.h"
#include "ui/ui.h"

namespace orvik::ui {

namespace {

constexpr std::string_view kKeep = "/keep";
using settingsdb::kDefaultName;

}  // namespace

bool IsKeepCommand(std::string_view line, std::string_view* argument) {
  if (line.substr(0, kKeep.size()) != kKeep) return false;
  // Cannot throw: the prefix matched, so the line is at least that long.
  std::string_view rest = line.substr(kKeep.size());
  if (!rest.empty() && !IsBlank(rest.front())) return false;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  *argument = rest;
  return true;
}

Status UI::keep(std::string_view argument) {
  if (!argument.empty() && argument != kDefaultName) {
    WriteLine(
        "\"/keep\" saves the settings you changed during the last game for its champion; "
        "\"/keep default\" saves them as your default settings");
    return OkStatus();
  }
  if (kept_ && kept_->GameOn()) {
    WriteLine(
        "A game is still on: what you change in it is offered once it is over, and \"/keep\" "
        "saves it then");
    return OkStatus();
  }
  // Without a kept_ object the answer is the same as when nothing changed.
  std::optional<aftergame::Changed> changed = kept_ ? kept_->Get() : std::nullopt;
  if (!changed) {
    WriteLine("Nothing to keep: no settings were changed during the last game");
    return OkStatus();
  }
  std::string name = argument.empty() ? changed->champion : std::string(kDefaultName);
  // A champion in a group played with the group's set: the change goes there.
  Result<std::optional<std::string>> shared =
      argument.empty() ? SavedGroupSetOf(groups_.get(), *settingsDB_, name)
                       : Result<std::optional<std::string>>(std::nullopt);
  if (!shared) return Errorf("unable to keep settings: %s", shared.error().message());
  // If Lux is in the group of "mages", the lookup, comparison and save below all use "mages".
  if (shared->has_value()) name = **shared;
  Result<std::optional<gamesettings::GameSettings>> stored = settingsDB_->GetSettings(name);
  if (!stored) return Errorf("unable to keep settings: %s", stored.error().message());
  std::optional<std::optional<gamesettings::GameSettings>> previous;
  // Compared before the move below empties the stored value.
  if (stored->has_value() && **stored == changed->after) {
    WriteLine(fmt::sprintf(
        "Nothing new to keep: the settings changed during the last game are saved as \"%s\" "
        "already",
        name));
    return OkStatus();
  }
  if (stored->has_value()) previous.emplace(std::move(*stored));
  Status saved = saveSettings(name, previous, changed->after);
  // "/keep default" leaves shared empty, so it gets no group notice.
  if (saved && shared->has_value()) {
    WriteLine(NoticeAfterSaveWithGroups(TypedName{name}, championNames_, groups_.get()));
  }
  return saved;
}

}  // namespace orvik::ui
