// How a name typed at the console is taken: a name typed the way players
// type it ("kaisa", "drmundo", "jarvaniv", "leesin"), the static data's id
// of a champion ("monkeyking" is Wukong, "nunu" is Nunu & Willump) or one of
// the short names players use ("mf", "j4", "asol") is that champion.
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

#include "datadragon/datadragon.h"
#include "settingsdb/settingsdb.h"

namespace orvik::ui {

// One champion as the name rule knows it.
struct CatalogueChampion {
  std::string name;  // the display name, which names its settings: "Nunu & Willump"
  std::string id;    // the static data's id: "Nunu"; empty when not known
};

// The champion catalogue of one client cycle, as the console reads it.
class ChampionCatalogue {
 public:
  ChampionCatalogue() = default;
  // Champions known by display name only: no id is matched for them.
  ChampionCatalogue(std::vector<std::string> names);  // NOLINT(google-explicit-constructor)
  explicit ChampionCatalogue(std::vector<CatalogueChampion> champions);

  const std::vector<CatalogueChampion>& champions() const { return champions_; }
  // The display names, in the order of champions().
  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return champions_.empty(); }

  // The display name of the champion whose settings file `stored` names
  // (settingsdb::SameChampionName: "kai'sa" gives "Kai'Sa"), or nothing.
  std::optional<std::string> DisplayNameOf(std::string_view stored) const;

 private:
  std::vector<CatalogueChampion> champions_;
  std::vector<std::string> names_;
};

// The catalogue of a champion map: each champion's Name and ID.
ChampionCatalogue CatalogueOf(const datadragon::ChampionMap& championMap);

// A short name players use and the static data's id of the one champion it
// names.
struct ShortName {
  std::string_view typed;  // lower-case letters and digits: "mf"
  std::string_view id;     // "MissFortune"
};

// The table of short names, each naming exactly one champion.
const std::vector<ShortName>& ShortNames();

// Whether `c` counts when names are compared loosely: letters and decimal
// digits. Spaces, punctuation and everything else are ignored.
bool IsNameLetter(char32_t c);

// The letters of `name` (IsNameLetter) lower-cased: "Kai'Sa" gives "kaisa",
// "Nunu & Willump" gives "nunuwillump".
std::u32string NameLetters(std::string_view name);

// The display name of the champion of `champions` that `typed` names, or
// nothing when `typed` has no letters. In this order, the first that holds:
//  - exactly one champion's name has the NameLetters of `typed` (names that
//    differ only in letter case count once);
//  - exactly one champion's id has them ("monkeyking" is Wukong);
//  - they are a short name (ShortNames) and its champion is in `champions`.
// Several matches at a step name nothing (the later steps are not tried),
// and so does no match.
std::optional<std::string> ChampionTypedAs(std::string_view typed,
                                           const ChampionCatalogue& champions);

struct TypedName {
  std::string name;      // the name to act on
  bool renamed = false;  // a champion's own name, taken for a different typed one
};

// The name rule. `typed` is taken as it stands when it is "default", when
// no champion or several match it (ChampionTypedAs), when it already names
// that champion's settings file (in another letter case), or when a set is
// saved under it (`hasSet`, asked only then). Otherwise it becomes the
// champion's own name, with `renamed` set.
TypedName ResolveTypedName(std::string_view typed, const ChampionCatalogue& champions,
                           const std::function<bool(std::string_view)>& hasSet);

// As above, asking `db` whether a set is saved under `typed`. A file under
// that name that cannot be read counts as a saved set, so that the command
// acting on it reports what is wrong.
TypedName ResolveTypedName(std::string_view typed, const ChampionCatalogue& champions,
                           settingsdb::SettingsDB& db);

// The command a player probably meant by typing `name` (a normalised
// console line) without its slash: "/help" for "help", "/list" for "list",
// "exit" for "quit"; empty for any other name.
std::string_view CommandMeant(std::string_view name);

// The line that follows a save under `name`: "Saved as \"Kai'Sa\"" when the
// typed name was taken for a champion's own; when no champion of
// `champions` has the name, that the set will not be used, with the command
// the player probably meant (CommandMeant, even with an empty catalogue) or
// else the closest champion names; otherwise, and for "default" or an empty
// catalogue, nothing (empty text). Champion names are written with their
// control and format characters escaped.
std::string NoticeAfterSave(const TypedName& name, const ChampionCatalogue& champions);

}  // namespace orvik::ui

#endif  // ORVIK_UI_CHAMPION_NAME_H_
