#include "ui/commands.h"

#include <fmt/chrono.h>
#include <fmt/printf.h>

#include <ctime>
#include <optional>
#include <utility>

#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "http/client.h"
#include "plog/plog.h"
#include "ui/change_lines.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;

constexpr std::string_view kDefaultName = "default";

void Write(std::FILE* out, const std::string& text) {
  if (text.empty()) return;
  (void)std::fwrite(text.data(), 1, text.size(), out);
  (void)std::fflush(out);
}

void WriteLine(std::FILE* out, const std::string& text) { Write(out, text + "\n"); }

// The file's last change as local time, "2026-12-16 09:30".
std::string LocalTime(std::int64_t seconds) {
  try {
    return fmt::format("{:%Y-%m-%d %H:%M}", fmt::localtime(static_cast<std::time_t>(seconds)));
  } catch (const std::exception&) {
    return fmt::sprintf("@%d", seconds);  // a time the system cannot convert
  }
}

std::string NoSetText(std::string_view name) {
  return fmt::sprintf("No saved settings for \"%s\"", name);
}

// The number of settings in all sections of `doc`.
size_t CountSettings(const GameSettings& doc) {
  size_t n = 0;
  for (const auto& [section, settings] : doc) {
    if (settings) n += settings->size();
  }
  return n;
}

Status List(settingsdb::SettingsDB& db, std::FILE* out) {
  Result<std::vector<settingsdb::StoredSet>> sets = db.ListSettings();
  if (!sets) return Errorf("unable to list settings: %s", sets.error().message());
  if (sets->empty()) {
    WriteLine(out, "No saved settings");
    return OkStatus();
  }
  std::string text;
  for (const settingsdb::StoredSet& set : *sets) {
    text += fmt::sprintf("%s  %s\n", LocalTime(set.modified), set.name);
  }
  Write(out, text);
  return OkStatus();
}

Status Show(std::string_view name, settingsdb::SettingsDB& db, std::FILE* out) {
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return Errorf("unable to show settings: %s", set.error().message());
  if (!set->has_value()) {
    WriteLine(out, NoSetText(name));
    return OkStatus();
  }
  if (name == kDefaultName) {
    WriteLine(out, fmt::sprintf("The default settings hold %d settings", CountSettings(**set)));
    return OkStatus();
  }
  Result<std::optional<GameSettings>> defaults = db.GetDefaultSettings();
  if (!defaults) return Errorf("unable to show settings: %s", defaults.error().message());
  const gamesettings::ChangeSet changes = gamesettings::GetChanges(*defaults, *set);
  WriteLine(out, "Differences from default settings:");
  Write(out, FormatChangeLines(changes, *defaults, *set));
  return OkStatus();
}

// One PATCH and one read-back, allowed the usual time of a request: the
// client took the set when the read-back encodes exactly as the set does.
// Then the client is asked to save its settings to the account; a failure
// there is logged only.
Status Apply(std::string_view name, const lolclient::LoLClient& client, settingsdb::SettingsDB& db,
             std::FILE* out) {
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return Errorf("unable to apply settings: %s", set.error().message());
  if (!set->has_value()) {
    WriteLine(out, NoSetText(name));
    return OkStatus();
  }
  Result<lolclient::LoLClient::ReadBack> took =
      client.PatchGameSettingsOnce(*set, http::kLocalApiTimeout);
  if (!took) return Errorf("unable to apply settings: %s", took.error().message());
  // The client keeps what it holds on the player's account: have it saved
  // there now, not only when the next match starts.
  if (Status saved = client.SaveGameSettings(); !saved) {
    plog::ErrorfWithBackup("Unable to save settings to the account: %s\n", saved.error().message());
  }
  if (!took->settings) {
    return Errorf("unable to apply settings: %s", took->settings.error().message());
  }
  if (took->took) {
    WriteLine(out, fmt::sprintf("Settings \"%s\" applied: the client took them", name));
  } else {
    WriteLine(out,
              fmt::sprintf("Settings \"%s\" sent, but the client did not take them: its settings "
                           "read back differ",
                           name));
  }
  return OkStatus();
}

Status Delete(std::string_view name, settingsdb::SettingsDB& db, std::FILE* out) {
  if (name == kDefaultName) {
    WriteLine(out,
              "The default settings cannot be deleted: they are applied for every champion "
              "without settings of its own. Type \"default\" to save them again");
    return OkStatus();
  }
  Result<bool> deleted = db.DeleteSettings(name);
  if (!deleted) return Errorf("unable to delete settings: %s", deleted.error().message());
  if (!*deleted) {
    WriteLine(out, NoSetText(name));
    return OkStatus();
  }
  WriteLine(out,
            fmt::sprintf("Settings \"%s\" deleted; \"/undo %s\" brings them back", name, name));
  return OkStatus();
}

Status Undo(std::string_view name, settingsdb::SettingsDB& db, std::FILE* out) {
  Result<bool> undone = db.UndoSettings(name);
  if (!undone) return Errorf("unable to undo settings: %s", undone.error().message());
  if (!*undone) {
    WriteLine(out, fmt::sprintf("Nothing to undo for \"%s\": no earlier settings are kept", name));
    return OkStatus();
  }
  WriteLine(
      out,
      fmt::sprintf("Settings \"%s\" put back as they were before their last save or delete", name));
  return OkStatus();
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool IsCommand(std::string_view line) { return !line.empty() && line.front() == '/'; }

std::string HelpText() {
  return "Commands:\n"
         "  /help          this list\n"
         "  /list          every saved set, with the time of its last change\n"
         "  /show NAME     how the set NAME differs from the default set\n"
         "  /apply NAME    put the set NAME into the client now\n"
         "  /delete NAME   remove the set NAME (\"/undo NAME\" brings it back)\n"
         "  /undo NAME     put the set NAME back as it was before its last save or delete\n"
         "  /keep          save the settings you changed during the last game for its "
         "champion (\"/keep default\": as the default set)\n"
         "Any other text is a champion name: the client's current settings are saved under "
         "it, and applied when a game with that champion starts.\n"
         "\"default\" saves them as the default set, applied for every champion without a set "
         "of its own. \"exit\" quits.\n";
}

Status RunCommand(std::string_view line, const lolclient::LoLClient& lolClient,
                  settingsdb::SettingsDB& settingsDB, std::FILE* out) {
  size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view command = line.substr(0, end);
  std::string_view name = line.substr(end);
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);

  if (command == "/help") {
    Write(out, HelpText());
    return OkStatus();
  }
  if (command == "/list") return List(settingsDB, out);

  const bool takesName =
      command == "/show" || command == "/apply" || command == "/delete" || command == "/undo";
  if (!takesName) {
    WriteLine(out, fmt::sprintf("Unknown command \"%s\"", command));
    Write(out, HelpText());
    return OkStatus();
  }
  if (name.empty()) {
    WriteLine(out, fmt::sprintf("%s needs a name: %s NAME", command, command));
    return OkStatus();
  }
  if (command == "/show") return Show(name, settingsDB, out);
  if (command == "/apply") return Apply(name, lolClient, settingsDB, out);
  if (command == "/delete") return Delete(name, settingsDB, out);
  return Undo(name, settingsDB, out);
}

}  // namespace orvik::ui
