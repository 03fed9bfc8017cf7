#include "ui/commands.h"

#include <fmt/printf.h>

#include <ctime>
#include <optional>
#include <utility>

#include "aftergame/status.h"
#include "base/escape.h"
#include "defaults/into_client.h"
#include "defaults/report.h"
#include "defaults/step.h"
#include "gamesettings/change_lines.h"
#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "http/client.h"
#include "platform/local_time.h"
#include "plog/plog.h"
#include "settingsdb/file_name.h"
#include "ui/champion_name.h"
#include "ui/group_commands.h"
#include "ui/parse_string.h"
#include "ui/share_code.h"
#include "ui/suggest.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;

using settingsdb::kDefaultName;

// Through the log's writer, which never waits for the console: a console
// that takes no output must not hold up the reader of the next line.
void Write(std::FILE* out, const std::string& text) { plog::WriteOutput(out, text); }

void WriteLine(std::FILE* out, const std::string& text) { Write(out, text + "\n"); }

// The file's last change as local time, "2026-12-16 09:30". (strftime, not
// fmt's chrono formatting, which brings the C++ locale and stream code into
// the program.)
std::string LocalTime(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  const bool converted = platform::ToLocalTime(when, &local);
  char text[64];
  const size_t length =
      converted ? std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) : size_t{0};
  if (length == 0) return fmt::sprintf("@%d", seconds);  // a time the system cannot convert
  return std::string(text, length);
}

// The commands, for the closest one to a command mistyped.
constexpr std::string_view kCommands[] = {"/help",   "/list",    "/show",   "/apply",
                                          "/delete", "/undo",    "/export", "/import",
                                          "/group",  "/ungroup", "/keep",   "/status"};

// Whether a set is saved under `name`: a name the store refuses has none; a
// file that cannot be read counts, so that the command reports what is
// wrong with it.
bool SavedOrUnreadable(settingsdb::SettingsDB& db, std::string_view name) {
  if (!settingsdb::checkChampionName(name)) return false;
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  return !set || set->has_value();
}

// "No saved settings for \"ahir\"", and then, for a champion, that it uses
// the default; for any other name, the closest names saved (as /list shows
// them), as a save names the closest champions.
std::string NoSetText(std::string_view name, settingsdb::SettingsDB& db,
                      const ChampionCatalogue& champions) {
  std::string text = fmt::sprintf("No saved settings for \"%s\"", EscapeControlCharacters(name));
  if (std::optional<std::string> champion = champions.DisplayNameOf(name)) {
    return text +
           fmt::sprintf(": %s uses your default settings", EscapeControlCharacters(*champion));
  }
  Result<std::vector<settingsdb::StoredSet>> sets = db.ListSettings();
  if (!sets) return text;  // the answer stands without suggestions
  std::vector<std::string> saved;
  for (const settingsdb::StoredSet& set : *sets) {
    // A file that holds no set (null) is listed under the name itself.
    if (settingsdb::SameChampionName(set.name, name)) continue;
    saved.push_back(champions.DisplayNameOf(set.name).value_or(set.name));
  }
  const std::vector<std::string> closest = ClosestChampionNames(name, saved);
  for (size_t i = 0; i < closest.size(); ++i) {
    text += (i == 0 ? ". Closest saved names: " : ", ") + EscapeControlCharacters(closest[i]);
  }
  return text;
}

// The names of `text` for a command that takes several: each the longest
// run of words that names a saved set (by the name rule; names may hold
// blanks, "lee sin"), and each run of words between them that names none
// as one name of its own.
std::vector<std::string> NamesIn(std::string_view text, const ChampionCatalogue& champions,
                                 settingsdb::SettingsDB& db) {
  const std::vector<std::string> words = Words(text);
  std::vector<std::string> names;
  size_t unknownFrom = 0;
  size_t i = 0;
  const auto flushUnknown = [&](size_t to) {
    if (unknownFrom < to) {
      names.push_back(ResolveTypedName(Joined(words, unknownFrom, to), champions, db).name);
    }
  };
  while (i < words.size()) {
    size_t end = words.size();
    for (; end > i; --end) {
      const TypedName typed = ResolveTypedName(Joined(words, i, end), champions, db);
      if (typed.name == kDefaultName || SavedOrUnreadable(db, typed.name)) {
        flushUnknown(i);
        names.push_back(typed.name);
        break;
      }
    }
    if (end > i) {
      i = end;
      unknownFrom = i;
    } else {
      ++i;
    }
  }
  flushUnknown(words.size());
  return names;
}

// The answer to a command that is none: the closest command, or the way to
// the list of them.
std::string UnknownCommandText(std::string_view command) {
  std::vector<std::string> known;
  for (std::string_view c : kCommands) known.emplace_back(c);
  const std::vector<std::string> closest = ClosestChampionNames(command, known, 1);
  const std::string unknown =
      fmt::sprintf("Unknown command \"%s\"", EscapeControlCharacters(command));
  if (closest.empty()) return unknown + ". \"/help\" lists the commands";
  return unknown + fmt::sprintf(". Did you mean \"%s\"?", closest.front());
}

// Each set under the display name of the champion that uses it ("Kai'Sa"
// for the file "kai'sa"); other names as they are stored.
Status List(settingsdb::SettingsDB& db, const ChampionCatalogue& champions,
            const groups::Groups* groups, std::FILE* out) {
  Result<std::vector<settingsdb::StoredSet>> sets = db.ListSettings();
  if (!sets) return Errorf("unable to list settings: %s", sets.error().message());
  if (sets->empty()) {
    WriteLine(out, "No saved settings");
    return OkStatus();
  }
  std::string text;
  for (const settingsdb::StoredSet& set : *sets) {
    // Names come from the folder's file names, which anything may have written.
    const std::string shown = champions.DisplayNameOf(set.name).value_or(set.name);
    text += fmt::sprintf("%s  %s%s\n", LocalTime(set.modified), EscapeControlCharacters(shown),
                         GroupOfSetSuffix(groups, set.name));
  }
  Write(out, text);
  return OkStatus();
}

// The set a game of the champion `name` would use in its place: its
// group's, while that set is saved (the note that says so is written);
// otherwise `name` itself.
Result<std::string> SetInUse(std::string_view name, settingsdb::SettingsDB& db,
                             const ChampionCatalogue& champions, const groups::Groups* groups,
                             std::FILE* out) {
  Result<std::optional<std::string>> shared = SavedGroupSetOf(groups, db, name);
  if (!shared) return shared.error();
  if (!shared->has_value()) return std::string(name);
  if (std::string note = GroupNoteForShow(groups, db, champions, name); !note.empty()) {
    WriteLine(out, note);
  }
  return std::move(**shared);
}

Status Show(std::string_view typed, settingsdb::SettingsDB& db, const ChampionCatalogue& champions,
            const groups::Groups* groups, std::FILE* out) {
  Result<std::string> inUse = SetInUse(typed, db, champions, groups, out);
  if (!inUse) return Errorf("unable to show settings: %s", inUse.error().message());
  const std::string& name = *inUse;
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return Errorf("unable to show settings: %s", set.error().message());
  if (!set->has_value()) {
    WriteLine(out, NoSetText(name, db, champions));
    return OkStatus();
  }
  if (name == kDefaultName) {
    WriteLine(out,
              "The default settings hold " + gamesettings::CountOfSettings(CountSettings(**set)));
    return OkStatus();
  }
  Result<std::optional<GameSettings>> defaults = db.GetDefaultSettings();
  if (!defaults) return Errorf("unable to show settings: %s", defaults.error().message());
  const gamesettings::ChangeSet changes = gamesettings::GetChanges(*defaults, *set);
  WriteLine(out, "Differences from default settings:");
  Write(out, gamesettings::FormatChangesUnderHeading(changes, *defaults, *set,
                                                     gamesettings::kSameAsDefault));
  return OkStatus();
}

// One PATCH and one read-back, allowed the usual time of a request: the
// client took the set when every setting of it reads back as sent, whatever
// else the client holds.
// Then the client is asked to save its settings to the account; a failure
// there is logged only.
Status Apply(std::string_view typed, const lolclient::LoLClient& client, settingsdb::SettingsDB& db,
             const ChampionCatalogue& champions, aftergame::KeptSettings* kept,
             const groups::Groups* groups, std::FILE* out) {
  Result<std::string> inUse = SetInUse(typed, db, champions, groups, out);
  if (!inUse) return Errorf("unable to apply settings: %s", inUse.error().message());
  const std::string& name = *inUse;
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return Errorf("unable to apply settings: %s", set.error().message());
  if (!set->has_value()) {
    WriteLine(out, NoSetText(name, db, champions));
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
  if (kept && took->settings->has_value()) kept->NoteApplied(**took->settings);
  // The client now holds a set Orvik put in: saving it as the default or as
  // another champion's set is then worth a word (ui.h).
  if (kept) kept->NotePutIn({std::string(typed), name, **set, "/apply"});
  if (took->took) {
    WriteLine(out, fmt::sprintf("Settings \"%s\" applied: the client took them",
                                EscapeControlCharacters(name)));
  } else {
    WriteLine(out,
              fmt::sprintf("Settings \"%s\" sent, but the client did not take them: its settings "
                           "read back differ",
                           EscapeControlCharacters(name)));
  }
  return OkStatus();
}

Status Delete(std::string_view name, settingsdb::SettingsDB& db, const ChampionCatalogue& champions,
              const groups::Groups* groups, std::FILE* out) {
  if (name == kDefaultName) {
    WriteLine(out,
              "The default settings cannot be deleted: they are applied for every champion "
              "without settings of its own. Type \"default\" to save them again");
    return OkStatus();
  }
  Result<bool> deleted = db.DeleteSettings(name);
  if (!deleted) return Errorf("unable to delete settings: %s", deleted.error().message());
  if (!*deleted) {
    WriteLine(out, NoSetText(name, db, champions));
    return OkStatus();
  }
  WriteLine(out, fmt::sprintf("Settings \"%s\" deleted; \"/undo %s\" brings them back",
                              EscapeControlCharacters(name), EscapeControlCharacters(name)));
  if (std::string note = GroupNoteAfterDelete(groups, db, name); !note.empty()) {
    WriteLine(out, note);
  }
  return OkStatus();
}

// The name "/undo" acts on. The name rule takes a typed name that names no
// saved set for the champion's own ("mf" is Miss Fortune); but a set deleted
// under the typed name (one saved as "mf" before short names were known)
// has no file left, only its history: the typed name is taken when its
// history was kept last, no earlier than the champion's own.
TypedName UndoTarget(std::string_view typed, const ChampionCatalogue& champions,
                     settingsdb::SettingsDB& db) {
  TypedName rule = ResolveTypedName(typed, champions, db);
  if (!rule.renamed) return rule;
  Result<std::optional<std::int64_t>> asTyped = db.LastKept(typed);
  if (!asTyped || !asTyped->has_value()) return rule;
  Result<std::optional<std::int64_t>> own = db.LastKept(rule.name);
  if (own && own->has_value() && **own > **asTyped) return rule;
  return TypedName{std::string(typed), false};
}

// "/undo default": the newest change of the default that is not taken back
// yet goes back with every set it reached (defaults/step.h), else the
// default alone; between games the restored default goes into the client
// when it holds the undone one. False when there was nothing to undo.
Result<bool> UndoDefault(const lolclient::LoLClient& client, settingsdb::SettingsDB& db,
                         const ChampionCatalogue& champions, aftergame::KeptSettings* kept,
                         std::FILE* out) {
  Result<std::optional<GameSettings>> undoneDefault = db.GetDefaultSettings();
  if (!undoneDefault) return Errorf("unable to undo settings: %s", undoneDefault.error().message());
  Result<std::optional<defaults::UndoReport>> step = defaults::UndoDefault(db);
  if (!step) return Errorf("unable to undo settings: %s", step.error().message());
  if (step->has_value()) {
    WriteLine(out, defaults::DescribeUndo(**step, [&](const std::string& stored) {
                return champions.DisplayNameOf(stored).value_or(stored);
              }));
  } else {
    Result<bool> undone = db.UndoSettings(kDefaultName);
    if (!undone) return Errorf("unable to undo settings: %s", undone.error().message());
    if (!*undone) return false;
    WriteLine(out, "Your default is put back as it was before its last change");
  }
  Result<std::optional<GameSettings>> restored = db.GetDefaultSettings();
  if (!restored) return Errorf("unable to undo settings: %s", restored.error().message());
  if (restored->has_value()) {
    if (Status in = PutNewDefaultIntoClient(client, kept, *undoneDefault, **restored, "it", out);
        !in) {
      return in.error();
    }
  }
  return true;
}

Status Undo(std::string_view name, const lolclient::LoLClient& client, settingsdb::SettingsDB& db,
            const ChampionCatalogue& champions, aftergame::KeptSettings* kept,
            const groups::Groups* groups, std::FILE* out) {
  if (name == kDefaultName) {
    Result<bool> undone = UndoDefault(client, db, champions, kept, out);
    if (!undone) return undone.error();
    if (*undone) return OkStatus();
  } else {
    Result<bool> undone = db.UndoSettings(name);
    if (!undone) return Errorf("unable to undo settings: %s", undone.error().message());
    if (*undone) {
      WriteLine(out, fmt::sprintf(
                         "Settings \"%s\" put back as they were before their last save or delete",
                         EscapeControlCharacters(name)));
      if (std::string note = GroupNoteAfterUndo(groups, db, name); !note.empty()) {
        WriteLine(out, note);
      }
      return OkStatus();
    }
  }
  WriteLine(out, fmt::sprintf("Nothing to undo for \"%s\": no earlier settings are kept",
                              EscapeControlCharacters(name)));
  return OkStatus();
}

// The settings in which the set differs from the default (all of the
// default's for "default"), as a code on a line of its own after a line
// that says what it holds.
Status Export(std::string_view name, settingsdb::SettingsDB& db, const ChampionCatalogue& champions,
              std::FILE* out) {
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return Errorf("unable to export settings: %s", set.error().message());
  if (!set->has_value()) {
    WriteLine(out, NoSetText(name, db, champions));
    return OkStatus();
  }
  GameSettings shared;
  std::string heading;
  if (name == kDefaultName) {
    shared = gamesettings::SettingsThatDiffer(std::nullopt, **set);
    heading = gamesettings::CountOfSettings(CountSettings(shared)) + ": your whole default";
  } else {
    Result<std::optional<GameSettings>> defaults = db.GetDefaultSettings();
    if (!defaults) return Errorf("unable to export settings: %s", defaults.error().message());
    shared = gamesettings::SettingsThatDiffer(*defaults, **set);
    const int count = CountSettings(shared);
    heading = count == 0   ? std::string("No setting differs: the set is the same as your default")
              : count == 1 ? std::string("1 setting that differs from your default")
                           : fmt::sprintf("%d settings that differ from your default", count);
  }
  Result<std::string> code = EncodeShareCode(shared);
  if (!code) return Errorf("unable to export settings: %s", code.error().message());
  WriteLine(out, heading);
  WriteLine(out, *code);
  return OkStatus();
}

// Lays the settings of `code` over the default set and saves the result
// under the name, answering as a save from the client does. A code that
// does not decode is refused before anything is read or written.
Status Import(const TypedName& name, std::string_view code, settingsdb::SettingsDB& db,
              const ChampionCatalogue& championNames, const groups::Groups* groups,
              std::FILE* out) {
  Result<GameSettings> shared = DecodeShareCode(code);
  if (!shared) {
    WriteLine(out, fmt::sprintf("Nothing imported: %s", shared.error().message()));
    return OkStatus();
  }
  Result<std::optional<GameSettings>> defaults = db.GetDefaultSettings();
  if (!defaults) return Errorf("unable to import settings: %s", defaults.error().message());
  if (!defaults->has_value()) {
    WriteLine(out,
              "Nothing imported: a code is laid over your default settings, and none are saved. "
              "Set up your defaults in the client and type \"default\" first");
    return OkStatus();
  }
  Result<std::optional<GameSettings>> previous = db.GetSettings(name.name);
  if (!previous) return Errorf("unable to import settings: %s", previous.error().message());

  const GameSettings imported = LayOver(**defaults, *shared);
  // A new default reaches the saved sets, as when it is typed.
  std::optional<defaults::StepReport> step;
  if (name.name == kDefaultName) {
    Result<defaults::StepReport> saved = defaults::SaveDefault(db, imported);
    if (!saved) return Errorf("unable to import settings: %s", saved.error().message());
    if (saved->failure) {
      WriteLine(out, defaults::DescribeFailure(*saved->failure, [&](const std::string& stored) {
                  return championNames.DisplayNameOf(stored).value_or(stored);
                }));
      return Errorf("unable to import settings: %s", saved->failure->cause);
    }
    step = std::move(*saved);
  } else if (Status s = db.PutSettings(name.name, imported); !s) {
    return Errorf("unable to import settings: %s", s.error().message());
  }
  const std::optional<GameSettings>& old = previous->has_value() ? *previous : *defaults;
  WriteLine(out,
            previous->has_value() ? "Champion settings overwritten" : "Champion settings saved");
  WriteLine(out, previous->has_value() ? "Differences from previously saved settings:"
                                       : "Differences from default settings:");
  Write(out,
        gamesettings::FormatChangesUnderHeading(
            gamesettings::GetChanges(old, imported), old, imported,
            previous->has_value() ? gamesettings::kSameAsBefore : gamesettings::kSameAsDefault));
  if (step) {
    const std::string said = defaults::DescribeStep(*step, [&](const std::string& stored) {
      return championNames.DisplayNameOf(stored).value_or(stored);
    });
    if (!said.empty()) WriteLine(out, said);
  }
  if (std::string notice = NoticeAfterSaveWithGroups(name, championNames, groups);
      !notice.empty()) {
    WriteLine(out, notice);
  }
  // A champion in a group goes on using the group's set: say so.
  if (std::string note = GroupNoteForShow(groups, db, championNames, name.name); !note.empty()) {
    WriteLine(out, note);
  }
  return OkStatus();
}

}  // namespace

Status PutNewDefaultIntoClient(const lolclient::LoLClient& lolClient, aftergame::KeptSettings* kept,
                               const std::optional<GameSettings>& replaced,
                               const GameSettings& fresh, std::string_view what, std::FILE* out) {
  Result<defaults::IntoClient> in = defaults::PutNewDefaultIn(lolClient, kept, replaced, fresh);
  if (!in) {
    return Errorf("unable to put %s into the client: %s", std::string(what), in.error().message());
  }
  if (*in == defaults::IntoClient::kConfirmed) {
    WriteLine(out, fmt::sprintf("The client holds %s now, saved to your account", what));
  } else if (*in == defaults::IntoClient::kNotConfirmed) {
    std::string shown(what);
    if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] -= 'a' - 'A';
    WriteLine(out,
              fmt::sprintf("%s was sent to the client, but its settings read back differ", shown));
  }
  return OkStatus();
}

bool IsCommand(std::string_view line) { return !line.empty() && line.front() == '/'; }

std::string HelpText() {
  return "Commands:\n"
         "  /help          this list\n"
         "  /list          every saved set, with the time of its last change\n"
         "  /show NAME     how the set NAME differs from the default set\n"
         "  /apply NAME    put the set NAME into the client now\n"
         "  /delete NAME ...  remove the sets named (\"/undo NAME\" brings one back)\n"
         "  /undo NAME     put the set NAME back as it was before its last save or delete\n"
         "  /export NAME   a code that holds how the set NAME differs from the default set\n"
         "  /import NAME CODE  save the settings of a code, laid over your default set, as NAME\n"
         "  /group SET CHAMPION ...  these champions use the saved set SET in place of their "
         "own (\"/group\" alone: the groups)\n"
         "  /ungroup CHAMPION ...  give these champions their own sets back\n"
         "  /keep          save the settings you changed during the last game for its "
         "champion (\"/keep default\": as the default set)\n"
         "  /status        which set the client holds as far as Orvik knows, whether a game is "
         "on, and what \"/keep\" would save\n"
         "Any other text is a champion name, typed as players type it (kaisa, nunu, mf, j4): "
         "the client's current settings are saved under it, and applied when a game with "
         "that champion starts.\n"
         "\"default\" saves them as the default set, applied for every champion without a set "
         "of its own; your saved sets follow it wherever they had the old default's keys "
         "(\"/undo default\" takes that back too). \"exit\" quits.\n";
}

Status RunCommand(std::string_view line, const lolclient::LoLClient& lolClient,
                  settingsdb::SettingsDB& settingsDB, const ChampionCatalogue& championNames,
                  aftergame::KeptSettings* kept, std::FILE* out, const groups::Groups* groups) {
  size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view command = line.substr(0, end);
  std::string_view name = line.substr(end);
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);

  if (command == "/help") {
    Write(out, HelpText());
    return OkStatus();
  }
  if (command == "/list") return List(settingsDB, championNames, groups, out);

  if (command == "/status") {
    const aftergame::KeptSettings none;
    for (const std::string& said : aftergame::StatusLines(kept ? *kept : none)) {
      WriteLine(out, said);
    }
    return OkStatus();
  }

  const bool takesName = command == "/show" || command == "/apply" || command == "/delete" ||
                         command == "/undo" || command == "/export" || command == "/import";
  if (!takesName) {
    WriteLine(out, UnknownCommandText(command));
    return OkStatus();
  }
  // The code of /import is its last word: codes hold no blanks, names may.
  std::string_view code;
  if (command == "/import") {
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    size_t start = name.size();
    while (start > 0 && !IsBlank(name[start - 1])) --start;
    code = name.substr(start);
    name = name.substr(0, start);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    if (name.empty()) {
      WriteLine(out, "/import needs a name and a code: /import NAME CODE");
      return OkStatus();
    }
  }
  if (name.empty()) {
    WriteLine(out, fmt::sprintf("%s needs a name: %s NAME", command, command));
    return OkStatus();
  }
  if (command == "/delete") {
    for (const std::string& each : NamesIn(name, championNames, settingsDB)) {
      if (Status deleted = Delete(each, settingsDB, championNames, groups, out); !deleted) {
        return deleted;
      }
    }
    return OkStatus();
  }
  const TypedName typed = command == "/undo" ? UndoTarget(name, championNames, settingsDB)
                                             : ResolveTypedName(name, championNames, settingsDB);
  if (command == "/show") return Show(typed.name, settingsDB, championNames, groups, out);
  if (command == "/apply") {
    return Apply(typed.name, lolClient, settingsDB, championNames, kept, groups, out);
  }
  if (command == "/export") return Export(typed.name, settingsDB, championNames, out);
  if (command == "/import") return Import(typed, code, settingsDB, championNames, groups, out);
  return Undo(typed.name, lolClient, settingsDB, championNames, kept, groups, out);
}

}  // namespace orvik::ui
