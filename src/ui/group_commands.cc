/*
 * Parses the /group and /ungroup lines, applies them to the group store, and words the notes that
 * other commands add about groups. A line is matched against the two commands, split into words,
 * and those words are resolved to a set or to champions before Join or Leave changes anything.
 * What the player got wrong, such as an unknown name or an unsaved set, is printed and returns
 * OkStatus; failures of the stores come back as error statuses. Group membership and saved sets
 * live in separate stores, so a group can refer to a set that is not saved, and most notes look
 * the set up first. The `groups` pointer may be null, which the entry points and note functions
 * check.
 */
#include "ui/group_commands.h"

#include <fmt/printf.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/escape.h"
#include "plog/plog.h"
#include "settingsdb/file_name.h"
#include "text/lower.h"
#include "ui/parse_string.h"
#include "ui/ui.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;
using groups::NameList;
using settingsdb::kDefaultName;

constexpr std::string_view kGroup = "/group";
constexpr std::string_view kUngroup = "/ungroup";

// Through the log's writer, which never waits for the console.
void Put(std::FILE* out, const std::string& text) { plog::WriteOutput(out, text); }

void PutLine(std::FILE* out, const std::string& text) { Put(out, text + "\n"); }

// `line` without `command` and the blanks after it, when it begins with the
// command as a word of its own.
std::optional<std::string_view> ArgumentsOf(std::string_view line, std::string_view command) {
  // substr clamps at the end of a shorter line, so no length check is needed first. The returned
  // view points into `line` and is valid only as long as its text is.
  if (line.substr(0, command.size()) != command) return std::nullopt;
  std::string_view rest = line.substr(command.size());
  // Keeps a longer word from matching: "/groups x" leaves "s x", which does not start with a
  // blank, while "/group" alone leaves "" and matches with empty arguments.
  if (!rest.empty() && !IsBlank(rest.front())) return std::nullopt;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return rest;
}

// A set's name as the player knows it: a champion's display name, or the
// name as stored. Escaped: names come from files anything may have written.
std::string Shown(const ChampionCatalogue& champions, std::string_view set) {
  // The fallback to the stored name covers sets that are not named after a champion.
  return EscapeControlCharacters(champions.DisplayNameOf(set).value_or(std::string(set)));
}

// Escapes each name before NameList joins them, so every list put into a message goes through here
// rather than straight to NameList.
std::string Escaped(const std::vector<std::string>& names) {
  std::vector<std::string> escaped;
  for (const std::string& name : names) escaped.push_back(EscapeControlCharacters(name));
  return NameList(escaped);
}

// The champion a run of words names, as its display name; with an empty
// catalogue (static data not read) a name is taken as it is typed.
std::optional<std::string> ChampionNamed(const std::string& typed,
                                         const ChampionCatalogue& champions,
                                         settingsdb::SettingsDB& db) {
  // Here every input counts as a champion, which is why ChampionsNamed must not offer runs of
  // several words when the catalogue is empty.
  if (champions.empty()) return typed;
  const TypedName name = ResolveTypedName(typed, champions, db);
  return champions.DisplayNameOf(name.name);
}

// The champions named by words[from..], each the longest run of words that
// names one; the words that name none go to `unknown`.
std::vector<std::string> ChampionsNamed(const std::vector<std::string>& words, size_t from,
                                        const ChampionCatalogue& champions,
                                        settingsdb::SettingsDB& db,
                                        std::vector<std::string>* unknown) {
  std::vector<std::string> found;
  size_t i = from;
  while (i < words.size()) {
    // With an empty catalogue the first run tried is accepted, so starting from all the words
    // would turn "a b c" into one champion; one word at a time gives three.
    size_t end = champions.empty() ? i + 1 : words.size();
    std::optional<std::string> champion;
    // Tries the longest run first and drops a word from its end each time. If only "miss fortune"
    // and "ahri" name champions, "miss fortune ahri" fails with three words, matches with two, and
    // the search goes on at "ahri". `end` is declared outside the loop because it still marks the
    // end of the match afterwards.
    for (; end > i; --end) {
      champion = ChampionNamed(Joined(words, i, end), champions, db);
      if (champion) break;
    }
    if (champion) {
      found.push_back(std::move(*champion));
      i = end;
    } else {
      // Only the first word is given up, since a champion's name may start at the next one. The
      // order of the words is kept in both lists.
      unknown->push_back(words[i]);
      ++i;
    }
  }
  return found;
}

// Whether a set is saved under `name`; a name the store refuses has none.
Result<bool> HasSet(settingsdb::SettingsDB& db, std::string_view name) {
  // A refused name is answered with false and not with an error, so callers can ask about any
  // typed text and keep errors for a lookup that failed.
  if (!settingsdb::checkChampionName(name)) return false;
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return set.error();
  return set->has_value();
}

// Builds the whole list before printing, so a failed lookup returns its error without leaving half
// a list on the console.
Status ListGroups(settingsdb::SettingsDB& db, const groups::Groups& groups,
                  const ChampionCatalogue& champions, std::FILE* out) {
  const std::vector<groups::Group> all = groups.List();
  if (all.empty()) {
    PutLine(out, "No groups. \"/group SET CHAMPION ...\" lets champions share the saved set SET");
    return OkStatus();
  }
  std::string text = "Groups (their champions use the group's set in place of their own):\n";
  for (const groups::Group& group : all) {
    Result<bool> saved = HasSet(db, group.set);
    if (!saved) return Errorf("unable to list groups: %s", saved.error().message());
    text += fmt::sprintf("  %s: %s", Shown(champions, group.set), Escaped(group.members));
    // A group outlives its set: the members stay listed, with a remark that the set is not in
    // effect for them.
    if (!*saved) {
      text += fmt::sprintf(" (no set \"%s\" is saved: %s their own sets or the default)",
                           Shown(champions, group.set),
                           group.members.size() == 1 ? "it uses" : "they use");
    }
    text += "\n";
  }
  Put(out, text);
  return OkStatus();
}

// Handles four forms: no words lists the groups, a set alone shows its members, a set with
// champions joins them, and anything that does not resolve is explained without a change.
Status Group(std::string_view arguments, settingsdb::SettingsDB& db, groups::Groups& groups,
             const ChampionCatalogue& champions, std::FILE* out) {
  const std::vector<std::string> words = Words(arguments);
  if (words.empty()) return ListGroups(db, groups, champions, out);

  // The set: the longest run of leading words that names a saved set,
  // leaving at least one word for a champion when there is one.
  std::optional<std::string> set;
  // For "a b c" this tries "a b" and then "a", keeping "c" for a champion. A single word is tried
  // as the set itself. When the loop finds a set, `setWords` is also the index of the first
  // champion word.
  size_t setWords = words.size() > 1 ? words.size() - 1 : 1;
  for (; setWords > 0; --setWords) {
    const TypedName name = ResolveTypedName(Joined(words, 0, setWords), champions, db);
    // The default settings cannot be a group's set, so the search stops with `set` still empty.
    if (name.name == kDefaultName) break;
    Result<bool> saved = HasSet(db, name.name);
    if (!saved) return Errorf("unable to group: %s", saved.error().message());
    if (*saved) {
      set = name.name;
      break;
    }
  }
  // Must come before the test of `set`, which is also empty when the loop stopped at the default
  // name; the player would otherwise be told to save a set first.
  if (ResolveTypedName(words[0], champions, db).name == kDefaultName) {
    PutLine(out,
            "The default settings are already used by every champion without a set of its "
            "own; a group needs a saved set of another name: /group SET CHAMPION ...");
    return OkStatus();
  }
  if (!set) {
    PutLine(out,
            fmt::sprintf("No saved settings for \"%s\": save a set under that name first, "
                         "then \"/group %s CHAMPION ...\"",
                         EscapeControlCharacters(words[0]), EscapeControlCharacters(words[0])));
    return OkStatus();
  }
  // Reached only with a single word, because the search above starts one word short whenever there
  // are more.
  if (setWords == words.size()) {
    const std::vector<std::string> members = groups.MembersOf(*set);
    PutLine(out,
            members.empty()
                ? fmt::sprintf("/group needs a set and its champions: /group %s CHAMPION ...",
                               Shown(champions, *set))
                : fmt::sprintf("\"%s\" is used by %s", Shown(champions, *set), Escaped(members)));
    return OkStatus();
  }

  std::vector<std::string> unknown;
  const std::vector<std::string> named = ChampionsNamed(words, setWords, champions, db, &unknown);
  // All or nothing: one unknown word stops the command before Join, so a typing mistake cannot
  // group half of the champions.
  if (!unknown.empty()) {
    PutLine(out, fmt::sprintf("No champion has the name%s %s, so nothing was grouped",
                              unknown.size() == 1 ? "" : "s", Escaped(unknown)));
    return OkStatus();
  }
  Result<std::vector<groups::Joined>> joined = groups.Join(*set, named);
  if (!joined) return Errorf("unable to group: %s", joined.error().message());

  // `from` is compared byte for byte, so the set's name is lowered first; a set typed or stored
  // with capitals would otherwise not be recognised as the group the champion was already in.
  const std::string key = text::ToLower(*set, text::InvalidByte::kKeep);
  std::vector<std::string> fresh;
  std::vector<std::string> withOwn;  // of `fresh`, those with a set of their own
  std::vector<std::string> already;
  std::string moves;
  for (const groups::Joined& j : *joined) {
    // Champions that were already in this group are reported apart and skip the lookup of an own
    // set, as nothing changes for them.
    if (j.from == key) {
      already.push_back(j.champion);
      continue;
    }
    fresh.push_back(j.champion);
    Result<bool> own = HasSet(db, j.champion);
    if (!own) return Errorf("unable to group: %s", own.error().message());
    if (*own) withOwn.push_back(j.champion);
    // An empty `from` means the champion was in no group before, so there is no move to report.
    if (!j.from.empty()) {
      moves += fmt::sprintf("%s leaves the group of \"%s\" for it\n",
                            EscapeControlCharacters(j.champion), Shown(champions, j.from));
    }
  }
  std::string text;
  if (!fresh.empty()) {
    text += fmt::sprintf("%s now use%s \"%s\"", Escaped(fresh), fresh.size() == 1 ? "s" : "",
                         Shown(champions, *set));
    // Only a champion with a set of its own has one to get back.
    const std::string ungroup =
        fmt::sprintf(" (\"/ungroup %s\" gives it back)",
                     EscapeControlCharacters(withOwn.empty() ? "" : withOwn.front()));
    // The order of the cases matters. With three fresh champions, three own sets give "their own",
    // one is named alone, two are listed and none adds nothing. A single champion with its own set
    // must land here and not in the next case, so that its name is not repeated.
    if (withOwn.size() == fresh.size()) {
      text += fmt::sprintf("; a set of %s own stays saved%s", fresh.size() == 1 ? "its" : "their",
                           ungroup);
    } else if (withOwn.size() == 1) {
      text += fmt::sprintf("; %s's own set stays saved%s", EscapeControlCharacters(withOwn[0]),
                           ungroup);
    } else if (!withOwn.empty()) {
      text += fmt::sprintf("; the own sets of %s stay saved%s", Escaped(withOwn), ungroup);
    }
    text += "\n";
  }
  text += moves;
  if (!already.empty()) {
    text += fmt::sprintf("%s already used \"%s\"\n", Escaped(already), Shown(champions, *set));
  }
  Put(out, text);
  return OkStatus();
}

Status Ungroup(std::string_view arguments, settingsdb::SettingsDB& db, groups::Groups& groups,
               const ChampionCatalogue& champions, std::FILE* out) {
  const std::vector<std::string> words = Words(arguments);
  if (words.empty()) {
    PutLine(out, "/ungroup needs a champion: /ungroup CHAMPION ...");
    return OkStatus();
  }
  std::vector<std::string> unknown;
  // Starts at word 0, since /ungroup takes champions only and no set.
  const std::vector<std::string> named = ChampionsNamed(words, 0, champions, db, &unknown);
  if (!unknown.empty()) {
    PutLine(out, fmt::sprintf("No champion has the name%s %s, so nothing was changed",
                              unknown.size() == 1 ? "" : "s", Escaped(unknown)));
    return OkStatus();
  }
  Result<std::vector<groups::Left>> left = groups.Leave(named);
  if (!left) return Errorf("unable to ungroup: %s", left.error().message());
  std::string text;
  for (const groups::Left& l : *left) {
    const std::string champion = EscapeControlCharacters(l.champion);
    // Leave reports champions that were in no group with an empty `set`; they get a line of their
    // own and do not make the command fail.
    if (l.set.empty()) {
      text += fmt::sprintf("%s is in no group\n", champion);
      continue;
    }
    // What the champion falls back to depends on the settings store, not on the group it left.
    Result<bool> own = HasSet(db, l.champion);
    if (!own) return Errorf("unable to ungroup: %s", own.error().message());
    text += fmt::sprintf("%s leaves the group of \"%s\" and uses %s\n", champion,
                         Shown(champions, l.set),
                         *own ? "its own set again" : "the default (it has no set of its own)");
  }
  Put(out, text);
  return OkStatus();
}

}  // namespace

// The two commands cannot match the same line, so the order of the tests does not matter.
bool IsGroupCommand(std::string_view line) {
  return ArgumentsOf(line, kGroup).has_value() || ArgumentsOf(line, kUngroup).has_value();
}

// Expects a line that IsGroupCommand accepted: whatever is not /group goes to Ungroup, and an
// unrelated line would be handled as /ungroup without arguments.
Status RunGroupCommand(std::string_view line, settingsdb::SettingsDB& db, groups::Groups* groups,
                       const ChampionCatalogue& champions, std::FILE* out) {
  if (groups == nullptr) {
    PutLine(out, "Groups are not available");
    return OkStatus();
  }
  if (std::optional<std::string_view> arguments = ArgumentsOf(line, kGroup)) {
    return Group(*arguments, db, *groups, champions, out);
  }
  return Ungroup(ArgumentsOf(line, kUngroup).value_or(""), db, *groups, champions, out);
}

// The two leading spaces set the suffix off from the text it is appended to; an empty result lets
// callers append it without a test.
std::string GroupOfSetSuffix(const groups::Groups* groups, std::string_view set) {
  if (groups == nullptr) return "";
  const std::vector<std::string> members = groups->MembersOf(set);
  if (members.empty()) return "";
  return fmt::sprintf("  (used by %s)", Escaped(members));
}

// Tells three outcomes apart: an error when the lookup failed, an empty optional when no group's
// set applies, and the set's name when it does. A group whose set is not saved counts as empty,
// because its champions then use their own sets or the default.
Result<std::optional<std::string>> SavedGroupSetOf(const groups::Groups* groups,
                                                   settingsdb::SettingsDB& db,
                                                   std::string_view champion) {
  if (groups == nullptr) return std::optional<std::string>();
  std::optional<std::string> set = groups->SetOf(champion);
  if (!set) return std::optional<std::string>();
  Result<bool> saved = HasSet(db, *set);
  if (!saved) return saved.error();
  if (!*saved) return std::optional<std::string>();
  return set;
}

std::string GroupNoteForShow(const groups::Groups* groups, settingsdb::SettingsDB& db,
                             const ChampionCatalogue& champions, std::string_view name) {
  // A failed lookup is dropped here, as the note is an addition and has no way to return an error.
  Result<std::optional<std::string>> shared = SavedGroupSetOf(groups, db, name);
  // Without it, the champion's own set (or the default) is used.
  if (!shared || !shared->has_value()) return "";
  // Refers into `shared`, which therefore has to stay alive and unchanged until the line is built.
  const std::string& set = **shared;
  std::vector<std::string> others;
  for (const std::string& member : groups->MembersOf(set)) {
    // Compared with SameChampionName because `name` may be spelled differently from the stored
    // member; the champion would otherwise be listed as sharing with itself.
    if (!settingsdb::SameChampionName(member, name)) others.push_back(member);
  }
  const std::string champion = Shown(champions, name);
  std::string line =
      fmt::sprintf("%s uses the set \"%s\" of its group", champion, Shown(champions, set));
  if (!others.empty()) line += fmt::sprintf(" (with %s)", Escaped(others));
  line += fmt::sprintf("; \"/ungroup %s\" gives it its own set back", champion);
  return line;
}

// To be called once the deletion is done, since it looks at what is saved now. The membership is
// still there, which is how the affected champions are found.
std::string GroupNoteAfterDelete(const groups::Groups* groups, settingsdb::SettingsDB& db,
                                 std::string_view set) {
  if (groups == nullptr) return "";
  const std::vector<std::string> members = groups->MembersOf(set);
  if (members.empty()) return "";
  Result<bool> still = HasSet(db, set);
  // Silent while the set is still saved, and also when that cannot be determined, rather than
  // announcing a change that may not have happened.
  if (!still || *still) return "";
  std::vector<std::string> own;
  std::vector<std::string> defaults;
  for (const std::string& member : members) {
    Result<bool> has = HasSet(db, member);
    (has && *has ? own : defaults).push_back(member);
  }
  std::string line = fmt::sprintf("%s used it as %s group's set: ", Escaped(members),
                                  members.size() == 1 ? "its" : "their");
  if (!own.empty()) {
    line += fmt::sprintf("%s now use%s %s own set", Escaped(own), own.size() == 1 ? "s" : "",
                         own.size() == 1 ? "its" : "their");
  }
  if (!defaults.empty()) {
    // The comma is needed only after the part about own sets: with one champion in `own` and two
    // in `defaults`, the text runs "... now uses its own set, ... now use the default".
    line += fmt::sprintf("%s%s now use%s the default", own.empty() ? "" : ", ", Escaped(defaults),
                         defaults.size() == 1 ? "s" : "");
  }
  line += fmt::sprintf(". \"/undo %s\" brings the set back for them", EscapeControlCharacters(set));
  return line;
}

// Counterpart of GroupNoteAfterDelete with the opposite test: it speaks only if the set is saved
// again after the undo.
std::string GroupNoteAfterUndo(const groups::Groups* groups, settingsdb::SettingsDB& db,
                               std::string_view set) {
  if (groups == nullptr) return "";
  const std::vector<std::string> members = groups->MembersOf(set);
  if (members.empty()) return "";
  Result<bool> saved = HasSet(db, set);
  if (!saved || !*saved) return "";
  return fmt::sprintf("%s use%s it as %s group's set", Escaped(members),
                      members.size() == 1 ? "s" : "", members.size() == 1 ? "its" : "their");
}

std::string NoticeAfterSaveWithGroups(const TypedName& name, const ChampionCatalogue& champions,
                                      const groups::Groups* groups) {
  // The default settings are left out because they cannot be a group's set; they and sets without
  // members get the ordinary notice.
  if (groups != nullptr && name.name != kDefaultName) {
    const std::vector<std::string> members = groups->MembersOf(name.name);
    if (!members.empty()) {
      return fmt::sprintf("%s use%s this set as %s group's set", Escaped(members),
                          members.size() == 1 ? "s" : "", members.size() == 1 ? "its" : "their");
    }
  }
  return NoticeAfterSave(name, champions);
}

// Takes a champion out of its group when settings are saved under its own name; the group's set
// would otherwise go on being used in place of them.
Status UI::leaveGroupOnOwnSave(const std::string& name) {
  if (!groups_) return OkStatus();
  const std::optional<std::string> set = groups_->SetOf(name);
  // A group's set may carry the name of one of its members. Saving under that name changes the set
  // the group shares, so that champion stays in.
  if (!set || settingsdb::SameChampionName(*set, name)) return OkStatus();
  // `set` was read before this call because the message below still needs the group's name after
  // the champion has left it.
  Result<std::vector<groups::Left>> left = groups_->Leave({name});
  if (!left) {
    return Errorf("unable to take %s out of its group: %s", name, left.error().message());
  }
  const std::string champion =
      EscapeControlCharacters(championNames_.DisplayNameOf(name).value_or(name));
  WriteLine(fmt::sprintf(
      "%s leaves the group of \"%s\" and uses this set of its own from now on (\"/group %s "
      "%s\" puts it back)",
      champion, Shown(championNames_, *set), Shown(championNames_, *set), champion));
  return OkStatus();
}

}  // namespace orvik::ui
