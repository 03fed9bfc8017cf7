/*
 * Saves what the player changed during the last game into a stored set. IsKeepCommand recognises
 * the line and cuts out its argument. UI::keep then turns away an unknown argument, a running game
 * and an empty record, in that order, each with a printed answer and an OK status. What passes
 * goes through PlanKeep, which settles the name and the resulting settings, to saveSettings.
 */
#include "ui/keep.h"

#include <fmt/printf.h>

#include <optional>
#include <string>

#include "aftergame/keep.h"
#include "ui/commands.h"
#include "ui/group_commands.h"
#include "ui/parse_string.h"
#include "ui/ui.h"

namespace orvik::ui {

namespace {

constexpr std::string_view kKeep = "/keep";
using settingsdb::kDefaultName;

}  // namespace

// On false `argument` is left as it was; on true it is a view into `line`, which must outlive it.
bool IsKeepCommand(std::string_view line, std::string_view* argument) {
  if (line.substr(0, kKeep.size()) != kKeep) return false;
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
  std::optional<aftergame::Changed> changed = kept_ ? kept_->Get() : std::nullopt;
  if (!changed) {
    WriteLine("Nothing to keep: no settings were changed during the last game");
    return OkStatus();
  }
  // Only an empty argument or "default" gets this far, so not empty means the default.
  const bool asDefault = !argument.empty();
  Result<aftergame::KeepPlan> plan = aftergame::PlanKeep(*settingsDB_, *changed, asDefault);
  if (!plan) return Errorf("unable to keep settings: %s", plan.error().message());
  if (plan->keptAlready) {
    WriteLine(fmt::sprintf(
        "Nothing new to keep: the settings changed during the last game are saved as \"%s\" "
        "already",
        plan->name));
    return OkStatus();
  }
  // The outer optional stays empty when the plan found nothing stored.
  std::optional<std::optional<gamesettings::GameSettings>> previous;
  if (plan->stored.has_value()) previous.emplace(plan->stored);
  Status saved = saveSettings(plan->name, previous, plan->after);
  if (!saved) return saved;
  if (plan->shared) {
    WriteLine(NoticeAfterSaveWithGroups(TypedName{plan->name}, championNames_, groups_.get()));
  }
  if (asDefault) {
    // Reached only once saveSettings has succeeded, so a failed save leaves the client without the
    // new default.
    return PutNewDefaultIntoClient(*lolClient_, kept_.get(), plan->stored, plan->after,
                                   "your new default", out_);
  }
  return OkStatus();
}

}  // namespace orvik::ui
