// The console commands: lines that begin with "/", which no champion name
// can (the store refuses names that hold "/"), so they take no name away.
//
//   /help          the commands, and how plain names and "default" work
//   /list          every stored set, "default" first, with its last change
//   /show NAME     how the set differs from the default set (for "default":
//                  how many settings it holds)
//   /apply NAME    puts the set into the client now and reads it back
//   /delete NAME ...  removes the sets named (never "default"); /undo
//                  brings one back
//   /undo NAME     puts the set back as it was before its last save or delete
//   /export NAME   prints a code holding how the set differs from the default
//   /import NAME CODE  saves the settings of a code, laid over the default
//   /status        which set the client holds as far as Orvik knows, whether
//                  a game is on, and what "/keep" would save
//   (/group and /ungroup: group_commands.h)
//   (/keep is the editor's own: keep.h)
//
// A NAME is taken by the name rule (champion_name.h): "kaisa" is Kai'Sa.
// A champion in a group whose set is saved is shown and applied with that
// set. A NAME that names no saved set is answered with the closest saved
// names. Anything else that begins with "/" is answered as an unknown
// command, naming the closest command when one is close.
#ifndef ORVIK_UI_COMMANDS_H_
#define ORVIK_UI_COMMANDS_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aftergame/kept.h"
#include "base/result.h"
#include "groups/groups.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "ui/champion_name.h"

namespace orvik::ui {

// Whether the normalised console line is a command.
bool IsCommand(std::string_view line);

// The text of /help: one line per command, then how plain names and
// "default" work; each line ends with a line end.
std::string HelpText();

// Runs the normalised command line `line` (IsCommand holds) against the
// connection and the store; `championNames` is the cycle's catalogue, for
// the name rule and the warning about names that no champion has. The answer goes to `out`
// through the log's writer (plog::WriteOutput), never waiting for it. Failures of the connection or
// the store are returned for the error log, after what was answered before them, in a message that
// names the command's action around the cause. "/apply" notes the client's settings as read back in
// `kept` (when not null), so that the watcher counts it as the last apply
// of a game that is running. `groups` (may be null: none) adds what concerns
// groups (group_commands.h) to /list, /show, /delete, /undo and /import.
Status RunCommand(std::string_view line, const lolclient::LoLClient& lolClient,
                  settingsdb::SettingsDB& settingsDB, const ChampionCatalogue& championNames,
                  aftergame::KeptSettings* kept, std::FILE* out,
                  const groups::Groups* groups = nullptr);

// After the default changed from `replaced` to `fresh` at the console
// ("/keep default", "/undo default"): between games, over the replaced
// default, the new one goes into the client and the account
// (defaults/into_client.h), and a line on `out` says so, naming it `what`
// ("your new default"). Fails when the client cannot be read or written.
Status PutNewDefaultIntoClient(const lolclient::LoLClient& lolClient, aftergame::KeptSettings* kept,
                               const std::optional<gamesettings::GameSettings>& replaced,
                               const gamesettings::GameSettings& fresh, std::string_view what,
                               std::FILE* out);

}  // namespace orvik::ui

#endif  // ORVIK_UI_COMMANDS_H_
