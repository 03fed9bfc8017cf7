// The console's commands for groups of champions that share one set
// (groups.h), and the words the other commands add about them.
//
//   /group                       lists the groups
//   /group SET CHAMPION [...]    these champions use the saved set SET
//                                (any saved name but "default") wherever
//                                their own would be used; one already in
//                                another group moves, and the answer says so
//   /ungroup CHAMPION [...]      gives each its own set back (or the default)
//
// SET and each CHAMPION follow the name rule (champion_name.h). Names may
// hold blanks ("Lee Sin", "Nunu & Willump"): SET is the longest run of
// leading words that names a saved set, and each champion the longest run
// of the words that follow that names a champion. A champion's own set stays
// saved while it is in a group.
#ifndef ORVIK_UI_GROUP_COMMANDS_H_
#define ORVIK_UI_GROUP_COMMANDS_H_

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "groups/groups.h"
#include "settingsdb/settingsdb.h"
#include "ui/champion_name.h"

namespace orvik::ui {

// Whether the normalised console line is "/group" or "/ungroup", alone or
// followed by blanks and arguments.
bool IsGroupCommand(std::string_view line);

// Runs "/group" or "/ungroup" (IsGroupCommand holds); the answer goes to
// `out` through the log's writer (plog::WriteOutput). With no groups object (nullptr) it answers
// that groups are not available. Errors: the store cannot be read, the groups' file cannot be
// written (nothing changed then); each names the command's action.
Status RunGroupCommand(std::string_view line, settingsdb::SettingsDB& db, groups::Groups* groups,
                       const ChampionCatalogue& champions, std::FILE* out);

// The set of the group `champion` is in, when that set is saved; nothing
// when it is in none (or with no groups object) or the set is not saved.
// Errors: the store cannot read the set.
Result<std::optional<std::string>> SavedGroupSetOf(const groups::Groups* groups,
                                                   settingsdb::SettingsDB& db,
                                                   std::string_view champion);

// What the other commands say about groups; each is empty text when there
// is nothing to say (and with no groups object).

// For "/list", after the set's name: "  (used by Syndra and Lux)".
std::string GroupOfSetSuffix(const groups::Groups* groups, std::string_view set);

// For "/show NAME" before its answer (and after "/import NAME"), when NAME
// is a champion in a group whose set is saved: that it uses the group's
// set, with whom, and that "/ungroup" gives it its own set back.
std::string GroupNoteForShow(const groups::Groups* groups, settingsdb::SettingsDB& db,
                             const ChampionCatalogue& champions, std::string_view name);

// After "/delete SET" removed a set that a group uses: what each member
// uses now (its own set or the default), and that "/undo" brings the set
// back for them.
std::string GroupNoteAfterDelete(const groups::Groups* groups, settingsdb::SettingsDB& db,
                                 std::string_view set);

// After "/undo SET" left a set saved that a group uses: its members use it.
std::string GroupNoteAfterUndo(const groups::Groups* groups, settingsdb::SettingsDB& db,
                               std::string_view set);

// After a save under `name`: for a set that a group uses, the line naming
// the champions that use it (in place of NoticeAfterSave's warning that no
// champion has the name); otherwise NoticeAfterSave's line.
std::string NoticeAfterSaveWithGroups(const TypedName& name, const ChampionCatalogue& champions,
                                      const groups::Groups* groups);

}  // namespace orvik::ui

#endif  // ORVIK_UI_GROUP_COMMANDS_H_
