/*
 * Builds the console editor and turns each line typed into a stored settings set or a command's
 * answer. Construction ends either with a default set in the store or with an error, so an editor
 * starts with something to compare against. A line is normalised, then tried as exit, blank,
 * command and finally name. A name passes the readiness question, name resolution, the guard on
 * "default" and a look at the stored set, and then takes one of two save paths that meet in
 * saveSettings, which stores first and reports afterwards. The only member that changes from line
 * to line is the flag of a refused "default".
 */
#include "ui/ui.h"

#include <utility>

#include "defaults/report.h"
#include "defaults/step.h"
#include "gamesettings/change_lines.h"
#include "gamesettings/helpers.h"
#include "plog/plog.h"
#include "ui/champion_name.h"
#include "ui/commands.h"
#include "ui/group_commands.h"
#include "ui/keep.h"
#include "ui/parse_string.h"

namespace orvik::ui {

using gamesettings::GameSettings;

namespace {

// A client whose settings service is not ready yet answers null or {}:
// storing that would replace a good set with nothing.
bool HoldsNoSettings(const std::optional<GameSettings>& settings) {
  if (!settings) return true;
  // One non-empty section is enough. {"A":null,"B":{}} holds nothing, while {"A":{"c":null}} holds
  // a setting, because the values themselves are not looked at.
  for (const auto& [name, section] : *settings) {
    if (section && !section->empty()) return false;
  }
  return true;
}

// Shared by the first-run capture and saveSettings, so both refuse an empty capture in the same
// words.
Error NothingSaved() { return Errorf("the client returned no settings; nothing was saved"); }

constexpr char kNotReadyAnswer[] =
    "The client has not loaded your settings yet, so nothing was saved. Try again in a moment";
constexpr char kNotReadyFirstRun[] =
    "The client has not loaded your settings yet. Wait a moment, then press \"Enter\"";
constexpr char kCommandAtFirstRun[] =
    "Your default settings come first: the commands work once they are saved. Change your "
    "settings to a good default, then press \"Enter\"";

}  // namespace

// The console is a plain pointer that the editor does not own, so it must outlive every use the
// editor makes of it.
UI::UI(iopublisher::IOPublisher* console, std::shared_ptr<const lolclient::LoLClient> lolClient,
       std::shared_ptr<settingsdb::SettingsDB> settingsDB, ChampionCatalogue championNames,
       std::FILE* out, std::shared_ptr<aftergame::KeptSettings> kept,
       std::shared_ptr<groups::Groups> groups)
    : console_(console),
      lolClient_(std::move(lolClient)),
      settingsDB_(std::move(settingsDB)),
      championNames_(std::move(championNames)),
      out_(out),
      kept_(std::move(kept)),
      groups_(std::move(groups)) {}

Result<std::shared_ptr<UI>> NewUI(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                  std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                  const datadragon::ChampionMap& championMap,
                                  iopublisher::IOPublisher* console, std::FILE* out,
                                  std::shared_ptr<aftergame::KeptSettings> kept,
                                  std::shared_ptr<groups::Groups> groups) {
  auto ui = std::make_shared<UI>(console, std::move(lolClient), std::move(settingsDB),
                                 CatalogueOf(championMap), out, std::move(kept), std::move(groups));
  // The check runs before the editor is handed out and may block on console input, so the caller
  // must not hold the reading thread here.
  if (Status s = ui->checkDefault(); !s) {
    return Errorf("unable to check default settings: %s", s.error().message());
  }
  return ui;
}

Status UI::checkDefault() {
  Result<std::optional<GameSettings>> stored = settingsDB_->GetDefaultSettings();
  if (!stored) return Errorf("unable to get default settings: %s", stored.error().message());
  // The Result tells whether the store could be read, the optional whether a document was there.
  // An empty document "{}" counts as stored and raises no prompt.
  if (stored->has_value()) return OkStatus();

  // The line is claimed before the prompt is shown, so an answer typed at
  // once is not handed elsewhere. Any line ends the wait, "exit" included;
  // so does the end of input.
  std::string prompt =
      "No default settings detected. Change your settings to a good default, then press "
      "\"Enter\"";
  for (;;) {
    // The lambda takes the prompt by reference, so each round shows the text that the round before
    // chose.
    iopublisher::LineRead line = console_->TakeNextLine([this, &prompt] { WriteLine(prompt); });
    // A command typed here is no answer: the commands work once the
    // default is saved.
    if (!line.error && IsCommand(parseString(line.text))) {
      // Only a line really read gets here. At the end of input the command test is skipped, since
      // waiting again could bring no further line.
      prompt = kCommandAtFirstRun;
      continue;
    }
    // Captured before the client has loaded the account's settings, the
    // default would be whatever the client held.
    Result<bool> ready = lolClient_->GetGameSettingsReady();
    if (!ready) return Errorf("unable to get default settings: %s", ready.error().message());
    // Tested before the end of input is: with a client that is ready, closed input still captures
    // a default, and only an unready client makes it an error.
    if (*ready) break;
    if (line.error) {
      return Errorf("unable to get default settings: %s",
                    "the client has not loaded your settings yet");
    }
    prompt = kNotReadyFirstRun;
  }

  Result<std::optional<GameSettings>> current = lolClient_->GetGameSettings();
  if (!current) return Errorf("unable to get default settings: %s", current.error().message());
  // A client that counts as ready can still answer with nothing, so the capture itself is checked
  // too.
  if (HoldsNoSettings(*current)) {
    return Errorf("unable to get default settings: %s", NothingSaved().message());
  }
  if (Status s = settingsDB_->PutDefaultSettings(*current); !s) {
    return Errorf("unable to put default settings: %s", s.error().message());
  }
  return OkStatus();
}

void UI::PreInput() {
  WriteLine(
      "Please enter a champion name to save their game settings, or \"exit\" to quit. Enter "
      "\"default\" to change default settings");
}

iopublisher::HandleResult UI::HandleInput(const std::string& line) {
  const std::string name = parseString(line);
  if (name == "exit") {
    plog::Infof("Goodbye!\n");
    return {OkStatus(), true};
  }
  if (name.empty()) return {};
  // Reads and clears the flag in one step, so a refusal counts for the next non-blank line only.
  // "default", "/list", "default" is refused twice, but a blank line between two "default" lines
  // returns above and leaves the confirmation standing.
  const bool defaultConfirmed = std::exchange(defaultRefused_, false);
  // Must come before the IsCommand branch: "/keep" lines satisfy that test as well and would end
  // up in RunCommand.
  if (std::string_view argument; IsKeepCommand(name, &argument)) {
    Status s = keep(argument);
    WriteLine("");
    return {std::move(s)};
  }
  if (IsGroupCommand(name)) {
    Status s = RunGroupCommand(name, *settingsDB_, groups_.get(), championNames_, out_);
    WriteLine("");
    return {std::move(s)};
  }
  if (IsCommand(name)) {
    Status s = RunCommand(name, *lolClient_, *settingsDB_, championNames_, kept_.get(), out_,
                          groups_.get());
    WriteLine("");
    return {std::move(s)};
  }

  Result<bool> ready = clientSettingsReady();
  if (!ready) return {ready.error()};
  if (!*ready) {
    WriteLine("");
    return {};
  }

  // From here on the resolved name is the key for reading, saving and notices: "kaisa" typed for
  // Kai'Sa reads and writes the set of kai'sa.
  const TypedName typed = ResolveTypedName(name, championNames_, *settingsDB_);
  if (typed.name == settingsdb::kDefaultName && !defaultConfirmed) {
    Result<bool> refused = refuseChampionSetAsDefault();
    if (!refused) return {refused.error()};
    // A refusal is an answer, not an error: the status stays OK and nothing is logged.
    if (*refused) {
      defaultRefused_ = true;
      WriteLine("");
      return {};
    }
  }
  // Read before the save, because the save replaces this document and the report and notices still
  // need it.
  Result<std::optional<GameSettings>> stored = settingsDB_->GetSettings(typed.name);
  if (!stored) return {Errorf("unable to get game settings: %s", stored.error().message())};

  Status s = stored->has_value() ? overwriteChampionSettings(typed.name, *stored)
                                 : saveNewChampionSettings(typed.name);
  // Notices follow a successful save only; after a failed one just the empty line is written.
  if (s) {
    if (std::string notice = NoticeAfterSaveWithGroups(typed, championNames_, groups_.get());
        !notice.empty()) {
      WriteLine(notice);
    }
    // The set is already stored here. A failure to leave the group becomes the line's error and
    // skips the next notice, but does not undo the save.
    s = leaveGroupOnOwnSave(typed.name);
  }
  if (s) noticePutInSet(typed.name);
  WriteLine("");
  return {std::move(s)};
}

Result<bool> UI::clientSettingsReady() {
  Result<bool> ready = lolClient_->GetGameSettingsReady();
  if (!ready) {
    return Errorf("unable to ask whether the client has loaded your settings: %s",
                  ready.error().message());
  }
  // Writes no empty line itself; HandleInput adds it.
  if (!*ready) WriteLine(kNotReadyAnswer);
  return ready;
}

Status UI::saveNewChampionSettings(const std::string& champion) {
  Result<std::optional<GameSettings>> current = lolClient_->GetGameSettings();
  if (!current) return Errorf("Unable to get new game settings: %s", current.error().message());
  // An empty outer optional means that nothing was stored under the name, which selects the report
  // against the default.
  return saveSettings(champion, std::nullopt, *current);
}

Status UI::overwriteChampionSettings(const std::string& champion,
                                     const std::optional<GameSettings>& previous) {
  Result<std::optional<GameSettings>> current = lolClient_->GetGameSettings();
  if (!current) return Errorf("Unable to get new game settings: %s", current.error().message());
  // Wraps the document in a second optional: the outer level says that something was stored, the
  // inner one is the document itself. std::in_place fills the outer level whatever the inner one
  // holds.
  Status saved = saveSettings(
      champion, std::optional<std::optional<GameSettings>>(std::in_place, previous), *current);
  if (saved && previous.has_value() && current->has_value()) {
    noticeOwnGivenBack(champion, *previous, **current);
  }
  return saved;
}

Status UI::saveSettings(const std::string& champion,
                        const std::optional<std::optional<GameSettings>>& previous,
                        const std::optional<GameSettings>& current) {
  // Runs before any write, and also guarantees that the capture can be dereferenced below.
  if (HoldsNoSettings(current)) return NothingSaved();
  // A new default reaches the saved sets (defaults/step.h); the first one
  // has none to reach.
  std::optional<defaults::StepReport> step;
  if (champion == settingsdb::kDefaultName && previous.has_value() && previous->has_value()) {
    Result<defaults::StepReport> saved = defaults::SaveDefault(*settingsDB_, *current);
    if (!saved) return saved.error();
    // SaveDefault fails in two ways: an error of its own, returned above, or a report with a
    // failure, which is explained to the user here and returned with its cause.
    if (saved->failure) {
      WriteLine(defaults::DescribeFailure(*saved->failure, [this](const std::string& stored) {
        // Shows the champion's display name, or the stored name itself when the catalogue has
        // none, as for a group's set.
        return championNames_.DisplayNameOf(stored).value_or(stored);
      }));
      return Errorf("unable to save the default settings: %s", saved->failure->cause);
    }
    // Kept until the differences are written, so that the line about the sets that follow comes
    // below them.
    step = std::move(*saved);
  } else if (Status s = settingsDB_->PutSettings(champion, current); !s) {
    return s;
  }
  if (previous.has_value()) {
    WriteLine("Champion settings overwritten");
    // Old document first, new one second: "[1]" stored and "[2]" captured print as "b: [1] ->
    // [2]".
    const gamesettings::ChangeSet changes = gamesettings::GetChanges(*previous, current);
    WriteLine("Differences from previously saved settings:");
    Write(gamesettings::FormatChangesUnderHeading(changes, *previous, current,
                                                  gamesettings::kSameAsBefore));
    if (step) writeStep(*step);
    return OkStatus();
  }

  WriteLine("Champion settings saved");
  // The set is stored by now, so an error here means a missing report, not a missing save.
  Result<std::optional<GameSettings>> defaults = settingsDB_->GetDefaultSettings();
  if (!defaults) {
    return Errorf("Unable to get default game settings: %s", defaults.error().message());
  }
  const gamesettings::ChangeSet changes = gamesettings::GetChanges(*defaults, current);
  WriteLine("Differences from default settings:");
  Write(gamesettings::FormatChangesUnderHeading(changes, *defaults, current,
                                                gamesettings::kSameAsDefault));
  return OkStatus();
}

void UI::EndLoop() { plog::ExitNow(0); }

void UI::WriteLine(const std::string& text) { Write(text + "\n"); }

void UI::Write(const std::string& text) {
  // Through the log's writer, so that no thread but the writer waits on the
  // console: one that takes no output holds up neither the next line read
  // (an "exit") nor the watcher. The writer keeps the order of what is
  // queued, so the answer still comes before the next prompt.
  plog::WriteOutput(out_, text);
}

}  // namespace orvik::ui
