// How a name typed at the console is taken: a name typed the way players
// type it ("kaisa", "drmundo", "jarvaniv", "leesin") is that champion.
//
// Every command that takes a name goes through ResolveTypedName, so that a
// set is saved, shown, applied, deleted, restored, exported and imported
// under the one name that the game watcher looks for: the champion's own.
#ifndef ORVIK_UI_CHAMPION_NAME_H_
#define ORVIK_UI_CHAMPION_NAME_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settingsdb/settingsdb.h"

namespace orvik::ui {

// Whether `c` counts when names are compared loosely: letters and decimal
// digits. Spaces, punctuation and everything else are ignored.
bool IsNameLetter(char32_t c);

// The letters of `name` (IsNameLetter) lower-cased: "Kai'Sa" gives "kaisa",
// "Nunu & Willump" gives "nunuwillump".
std::u32string NameLetters(std::string_view name);

// The champion of `champions` whose NameLetters equal those of `typed`,
// when exactly one champion's do (names that differ only in letter case
// count once); nothing when none or several do, or when `typed` has no
// letters.
std::optional<std::string> ChampionTypedAs(std::string_view typed,
                                           const std::vector<std::string>& champions);

struct TypedName {
  std::string name;      // the name to act on
  bool renamed = false;  // a champion's own name, taken for a different typed one
};

// The name rule. `typed` is taken as it stands when it is "default", when
// no champion or several match it (ChampionTypedAs), when it already names
// that champion's settings file (in another letter case), or when a set is
// saved under it (`hasSet`, asked only then). Otherwise it becomes the
// champion's own name, with `renamed` set.
TypedName ResolveTypedName(std::string_view typed, const std::vector<std::string>& champions,
                           const std::function<bool(std::string_view)>& hasSet);

// As above, asking `db` whether a set is saved under `typed`. A file under
// that name that cannot be read counts as a saved set, so that the command
// acting on it reports what is wrong.
TypedName ResolveTypedName(std::string_view typed, const std::vector<std::string>& champions,
                           settingsdb::SettingsDB& db);

// The line that follows a save under `name`: "Saved as \"Kai'Sa\"" when the
// typed name was taken for a champion's own; when no champion of
// `champions` has the name, that the set will not be used, with the closest
// champion names; otherwise, and for "default" or an empty catalogue,
// nothing (empty text). Champion names are written with their control and
// format characters escaped.
std::string NoticeAfterSave(const TypedName& name, const std::vector<std::string>& champions);

}  // namespace orvik::ui

#endif  // ORVIK_UI_CHAMPION_NAME_H_
