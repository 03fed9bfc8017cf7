// The console settings editor.
//
// The user sets up key bindings in the game client and types a champion's
// name; the editor reads the client's current input settings, stores them
// under that name and prints what differs from the default set (a new name)
// or from the previous save (a stored name). "default" re-captures the
// default set; "exit" ends the program. The editor is the listener of the
// console input publisher; one is built for each client cycle.
//
// Everything it writes goes to its output stream (standard output) through
// the log's writer (plog::WriteOutput), in order and without ever waiting
// for the console. Its only log line is the goodbye on "exit".
#ifndef ORVIK_UI_UI_H_
#define ORVIK_UI_UI_H_

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aftergame/kept.h"
#include "base/result.h"
#include "datadragon/datadragon.h"
#include "defaults/step.h"
#include "gamesettings/gamesettings.h"
#include "groups/groups.h"
#include "iopublisher/iopublisher.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "ui/champion_name.h"

namespace orvik::ui {

class UI : public iopublisher::IOListener {
 public:
  // Use NewUI.
  UI(iopublisher::IOPublisher* console, std::shared_ptr<const lolclient::LoLClient> lolClient,
     std::shared_ptr<settingsdb::SettingsDB> settingsDB, ChampionCatalogue championNames,
     std::FILE* out, std::shared_ptr<aftergame::KeptSettings> kept,
     std::shared_ptr<groups::Groups> groups = nullptr);

  // Ends the process at once with exit status 0, flushing standard output
  // and standard error first; whatever the other thread is doing.
  void EndLoop() override;

  // One console line, normalised with parseString:
  //  - "exit": logs a goodbye and asks to quit;
  //  - empty: nothing;
  //  - "/keep" adds the settings the player changed during the last game
  //    (kept by the watcher) to the set that game used, as it stands now
  //    (aftergame/keep.h), answered as a name is saved: the champion's own,
  //    or a group's set recorded for that game (naming the champions that
  //    use it); "/keep default" adds them to the default set, and between
  //    games puts the new default into the client (PutNewDefaultIntoClient).
  //    With nothing kept it says so. Answered followed by an empty line;
  //  - "/group" and "/ungroup" (group_commands.h) and other "/..." lines
  //    (commands.h) are commands, answered followed by an empty line;
  //  - anything else, "default" included, is a name, taken by the name rule
  //    (champion_name.h: "kaisa" is Kai'Sa): the client's current settings
  //    are stored under it, followed by the change report and an empty line.
  //    Before the empty line, one more line (NoticeAfterSave) says when the
  //    typed name was taken for a champion's own ("Saved as \"Kai'Sa\""),
  //    or, when no champion of the catalogue has the name, that the set will
  //    not be used, with the closest champion names; for a set that a group
  //    uses, the champions that use it instead. A champion in a group that
  //    saves a set of its own this way leaves the group, and a line says so.
  //    When the save gives back settings the set had of its own, a line
  //    names them (noticeOwnGivenBack). First the client is asked whether it
  //    has loaded the player's settings; while it has not, nothing is stored
  //    and the answer says to try again in a moment.
  // "default" (and "/keep default") saves the default through
  // defaults/step.h: every saved set follows it where it held the old
  // default's value or lacked the setting, and one more line before the
  // empty line says so when a set changed; a change refused half-way is
  // taken back, the answer says so, and the error names the cause. "default" typed while the client
  // holds a set that Orvik put in for a champion saves nothing
  // (refuseChampionSetAsDefault); typed again at once, it saves. A save
  // under another name while the client holds a champion's set that Orvik
  // put in ends with noticePutInSet's line. "/keep" while a game is on says
  // that the offer comes after it; when the set already holds what it would
  // save, that there is nothing new to keep.
  // A capture that holds no setting (the client answered null, {}, or only
  // empty sections) is never stored, under any name.
  // Errors (logged by the publisher), each naming the step around its cause:
  // reading the client's settings (nothing printed), reading them again for
  // the change report, a capture that holds no setting, reading the default
  // set; the store's error from writing; the errors of RunCommand.
  iopublisher::HandleResult HandleInput(const std::string& line) override;

  // Writes the prompt line.
  void PreInput() override;

 private:
  friend Result<std::shared_ptr<UI>> NewUI(std::shared_ptr<const lolclient::LoLClient>,
                                           std::shared_ptr<settingsdb::SettingsDB>,
                                           const datadragon::ChampionMap&,
                                           iopublisher::IOPublisher*, std::FILE*,
                                           std::shared_ptr<aftergame::KeptSettings>,
                                           std::shared_ptr<groups::Groups>);

  // Makes sure a default document is stored: when none is, prompts, waits
  // for one console line (any content but a command, which is answered that
  // the default comes first, and waited past; the end of input also ends
  // the wait) and stores the client's current settings as the default. While
  // the client has not loaded the player's settings (any answer of the
  // ready question but true), says so and waits for another line; at the
  // end of input that fails instead. Fails at once when the client cannot
  // be reached, so that the pass ends and the client is looked for again.
  Status checkDefault();
  // Reads the client's current settings and stores them under `champion`,
  // with the report (saveSettings).
  Status saveNewChampionSettings(const std::string& champion);
  Status overwriteChampionSettings(const std::string& champion,
                                   const std::optional<gamesettings::GameSettings>& previous);
  // Stores `current` under `champion` and writes the save's answer: "saved"
  // and the differences from the default set when nothing was stored under
  // it (`previous` empty), else "overwritten" and the differences from the
  // document stored before. A capture that holds no setting is refused.
  Status saveSettings(const std::string& champion,
                      const std::optional<std::optional<gamesettings::GameSettings>>& previous,
                      const std::optional<gamesettings::GameSettings>& current);
  // "/keep" with its argument (empty, or "default"); keep.cc. The game's
  // changes are laid over the set the game used as it stands now
  // (aftergame/keep.h), or over the default.
  Status keep(std::string_view argument);

  // "default" typed while the client holds a set that Orvik put in for a
  // champion (kept_'s last put-in, not the default, of which the client
  // still holds settings of its own): writes that nothing is saved, naming
  // the champion and how to go on, and returns true; else false, writing
  // nothing. Fails when the default or the client's settings cannot be read.
  Result<bool> refuseChampionSetAsDefault();
  // After a save under `saved` (not "default") while the client held
  // another champion's set that Orvik put in: the line that names that
  // champion, the settings of its own that the new set holds, and how to
  // save only the change. Nothing when the saved set holds none of them.
  void noticePutInSet(const std::string& saved);
  // After a save of `current` over `previous` under `saved` (not
  // "default"): the line that names the settings `previous` had of its own
  // and the save gives back to the default's value (or to that of another
  // champion's set that Orvik put in), and that "/undo" brings them back.
  // Nothing when there are none.
  void noticeOwnGivenBack(const std::string& saved, const gamesettings::GameSettings& previous,
                          const gamesettings::GameSettings& current);
  // The line that says how a new default reached the saved sets, if any
  // changed.
  void writeStep(const defaults::StepReport& step);
  // After a save under `name`: a champion in a group (whose set has another
  // name) leaves it, and a line says so; group_commands.cc.
  Status leaveGroupOnOwnSave(const std::string& name);
  // Whether the client has loaded the player's settings; when it has not,
  // the answer saying so is written. Fails only when the client cannot be
  // reached.
  Result<bool> clientSettingsReady();

  // Writes `text` followed by a line end.
  void WriteLine(const std::string& text);
  void Write(const std::string& text);

  iopublisher::IOPublisher* const console_;  // source of the first-run wait's line
  const std::shared_ptr<const lolclient::LoLClient> lolClient_;
  const std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  const ChampionCatalogue championNames_;  // the catalogue of this cycle
  std::FILE* const out_;
  // What the player changed during the last game (written by the watcher);
  // the console's applies are noted there.
  const std::shared_ptr<aftergame::KeptSettings> kept_;
  // Whether the last line was a "default" that refuseChampionSetAsDefault
  // refused: typed again at once, it saves.
  bool defaultRefused_ = false;
  // Which champions share a group's set (shared with the watcher; empty:
  // none, and "/group" answers that groups are not available).
  const std::shared_ptr<groups::Groups> groups_;
};

// Builds the editor for one client cycle and runs checkDefault, which may
// wait for the user (the first-run capture of the default settings).
// `championMap` is the cycle's catalogue, for the warning about names that
// no champion has; an empty one warns about nothing. The
// wait takes its line from `console`, which must have no listener attached
// meanwhile. Output goes to `out`. Fails when the default set can be neither
// read from the store nor captured from the client (also when the client's
// answer holds no setting) or stored; the message says that the check of
// the default settings failed, around the cause. `kept` is where the watcher
// keeps what the player changed during the last game, for "/keep", and where
// "/apply" notes what it put in (empty: nothing is ever kept). `groups` is
// the groups of champions that share a set (group_commands.h; empty: none).
Result<std::shared_ptr<UI>> NewUI(std::shared_ptr<const lolclient::LoLClient> lolClient,
                                  std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                  const datadragon::ChampionMap& championMap,
                                  iopublisher::IOPublisher* console, std::FILE* out = stdout,
                                  std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
                                  std::shared_ptr<groups::Groups> groups = nullptr);

}  // namespace orvik::ui

#endif  // ORVIK_UI_UI_H_
