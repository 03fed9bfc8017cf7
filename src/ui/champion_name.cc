/*
 * Turns the name a player typed for a set into the name it is saved under, and words the notice
 * that follows. Text is reduced to its letters and digits, then looked up in a catalogue by
 * display name, by id and by a table of short names, in that order. The first step with a match
 * decides, and an ambiguous one gives no champion. The resolved name and its renamed flag then go
 * to the notice, which confirms a rename or warns that no champion has the name.
 */
#include "ui/champion_name.h"

#include <utf8proc.h>

#include <fmt/printf.h>

#include <utility>

#include "base/escape.h"
#include "settingsdb/file_name.h"
#include "text/lower.h"
#include "ui/suggest.h"

namespace orvik::ui {

bool IsNameLetter(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

// Lower-cases first, then drops spaces, punctuation and combining marks, so "Kai'Sa" and "kai sa"
// both give "kaisa". An invalid byte decodes to U+FFFD, which is a symbol and is dropped too. The
// result is empty when no letter or digit is left.
std::u32string NameLetters(std::string_view name) {
  std::u32string letters;
  for (char32_t c : text::LowerCodePoints(name)) {
    if (IsNameLetter(c)) letters += c;
  }
  return letters;
}

// Ids stay empty here, so with such a catalogue neither the id step nor a short name can find a
// champion. Both constructors keep names_ and champions_ the same length and in the same order.
ChampionCatalogue::ChampionCatalogue(std::vector<std::string> names) : names_(std::move(names)) {
  champions_.reserve(names_.size());
  for (const std::string& name : names_) champions_.push_back(CatalogueChampion{name, ""});
}

ChampionCatalogue::ChampionCatalogue(std::vector<CatalogueChampion> champions)
    : champions_(std::move(champions)) {
  names_.reserve(champions_.size());
  for (const CatalogueChampion& champion : champions_) names_.push_back(champion.name);
}

// Gives the catalogue's own spelling of the first name that SameChampionName equates with
// `stored`. Ids and short names are not tried.
std::optional<std::string> ChampionCatalogue::DisplayNameOf(std::string_view stored) const {
  for (const std::string& name : names_) {
    if (settingsdb::SameChampionName(name, stored)) return name;
  }
  return std::nullopt;
}

ChampionCatalogue CatalogueOf(const datadragon::ChampionMap& championMap) {
  std::vector<CatalogueChampion> champions;
  champions.reserve(championMap.size());
  for (const auto& [key, champion] : championMap) {
    champions.push_back(CatalogueChampion{champion.Name, champion.ID});
  }
  return ChampionCatalogue(std::move(champions));
}

// The second column holds ids, not display names, and is looked up among the catalogue's ids. Keep
// each short name unique by its letters, since the first entry that matches ends the search.
const std::vector<ShortName>& ShortNames() {
  // What players write in chat and guides. A short name that could mean two
  // champions ("ren", "ks") is left out: it would save a set under the wrong
  // one without a word.
  static const std::vector<ShortName> table = {
      {"ali", "Alistar"},       {"asol", "AurelionSol"},  {"aurelion", "AurelionSol"},
      {"bel", "Belveth"},       {"blitz", "Blitzcrank"},  {"cait", "Caitlyn"},
      {"cass", "Cassiopeia"},   {"cassio", "Cassiopeia"}, {"cho", "Chogath"},
      {"eve", "Evelynn"},       {"ez", "Ezreal"},         {"fiddle", "Fiddlesticks"},
      {"gp", "Gangplank"},      {"heca", "Hecarim"},      {"heimer", "Heimerdinger"},
      {"j4", "JarvanIV"},       {"jarvan", "JarvanIV"},   {"kass", "Kassadin"},
      {"kat", "Katarina"},      {"kha", "Khazix"},        {"kog", "KogMaw"},
      {"lb", "Leblanc"},        {"lee", "LeeSin"},        {"liss", "Lissandra"},
      {"malph", "Malphite"},    {"malz", "Malzahar"},     {"mf", "MissFortune"},
      {"morde", "Mordekaiser"}, {"morg", "Morgana"},      {"mundo", "DrMundo"},
      {"naut", "Nautilus"},     {"nid", "Nidalee"},       {"noc", "Nocturne"},
      {"noct", "Nocturne"},     {"ori", "Orianna"},       {"panth", "Pantheon"},
      {"sej", "Sejuani"},       {"sera", "Seraphine"},    {"shyv", "Shyvana"},
      {"tahm", "TahmKench"},    {"tf", "TwistedFate"},    {"tk", "TahmKench"},
      {"trist", "Tristana"},    {"trynd", "Tryndamere"},  {"vik", "Viktor"},
      {"vlad", "Vladimir"},     {"voli", "Volibear"},     {"ww", "Warwick"},
      {"xer", "Xerath"},        {"xin", "XinZhao"},       {"yi", "MasterYi"},
      {"zil", "Zilean"},
  };
  return table;
}

namespace {

// The champions whose `field` has `letters`: none, one (its display name)
// or several. Champions whose names share one settings file count once.
struct Matches {
  std::optional<std::string> one;
  // When true, `one` is empty, so returning `one` alone reports an ambiguous match as no champion.
  bool several = false;
};

Matches MatchesOf(const std::u32string& letters, const ChampionCatalogue& champions,
                  std::string CatalogueChampion::*field) {
  Matches matches;
  for (const CatalogueChampion& champion : champions.champions()) {
    const std::string& value = champion.*field;
    // `letters` must already have come from NameLetters, as only the catalogue's value is reduced
    // here.
    if (value.empty() || NameLetters(value) != letters) continue;
    if (!matches.one) {
      matches.one = champion.name;
    } else if (!settingsdb::SameChampionName(*matches.one, champion.name)) {
      return Matches{std::nullopt, true};
    }
  }
  return matches;
}

}  // namespace

// For example, "J4" matches no name or id, then meets the short name "j4", whose id "JarvanIV" is
// looked up as "jarvaniv" to give that champion's display name.
std::optional<std::string> ChampionTypedAs(std::string_view typed,
                                           const ChampionCatalogue& champions) {
  const std::u32string letters = NameLetters(typed);
  // Input such as "?!" has no letters and could otherwise equal a name that also reduces to
  // nothing.
  if (letters.empty()) return std::nullopt;
  // A step with several matches names nothing: a later step must not pick
  // one of them, or another champion, without a word.
  Matches byName = MatchesOf(letters, champions, &CatalogueChampion::name);
  if (byName.one || byName.several) return byName.one;
  Matches byId = MatchesOf(letters, champions, &CatalogueChampion::id);
  if (byId.one || byId.several) return byId.one;
  for (const ShortName& shortName : ShortNames()) {
    if (NameLetters(shortName.typed) == letters) {
      // Returns even when the catalogue has no champion with this id, so the result may be empty.
      return MatchesOf(NameLetters(shortName.id), champions, &CatalogueChampion::id).one;
    }
  }
  return std::nullopt;
}

TypedName ResolveTypedName(std::string_view typed, const ChampionCatalogue& champions,
                           const std::function<bool(std::string_view)>& hasSet) {
  TypedName as_typed{std::string(typed), false};
  // Only the exact lower-case word is exempt; "Default" goes on to the champion lookup.
  if (typed == "default") return as_typed;
  std::optional<std::string> champion = ChampionTypedAs(typed, champions);
  // A set already stored under the typed name keeps that name, so saving again updates it rather
  // than starting a second one. hasSet comes last, so it is asked only when a rename is at stake.
  if (!champion || settingsdb::SameChampionName(*champion, typed) || hasSet(typed)) {
    return as_typed;
  }
  return TypedName{std::move(*champion), true};
}

TypedName ResolveTypedName(std::string_view typed, const ChampionCatalogue& champions,
                           settingsdb::SettingsDB& db) {
  return ResolveTypedName(typed, champions, [&db](std::string_view name) {
    Result<std::optional<gamesettings::GameSettings>> stored = db.GetSettings(name);
    // A failed read counts as an existing set, so the typed name is kept when the database cannot
    // tell.
    return !stored || stored->has_value();
  });
}

// Matches whole words in lower case only. The views point at string literals and stay valid; an
// empty one means no command.
std::string_view CommandMeant(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"help", "/help"}, {"commands", "/help"}, {"list", "/list"},
      {"keep", "/keep"}, {"quit", "exit"},
  };
  for (const auto& [word, command] : kWords) {
    if (name == word) return command;
  }
  return {};
}

std::string NoticeAfterSave(const TypedName& name, const ChampionCatalogue& champions) {
  if (name.renamed) return fmt::sprintf("Saved as \"%s\"", EscapeControlCharacters(name.name));
  if (name.name == "default" || champions.DisplayNameOf(name.name)) return "";
  const std::string_view command = CommandMeant(name.name);
  // An empty catalogue cannot show that a name is unknown, so only a command word gets a notice
  // then.
  if (champions.empty() && command.empty()) return "";
  std::string line = fmt::sprintf(
      "No champion has the name \"%s\", so these settings will not be used unless one does",
      EscapeControlCharacters(name.name));
  // A likely command replaces the advice on groups and the closest names.
  if (!command.empty()) return line + fmt::sprintf(". Did you mean \"%s\"?", command);
  line += fmt::sprintf(" (\"/group %s CHAMPION ...\" gives them to champions)",
                       EscapeControlCharacters(name.name));
  std::vector<std::string> closest = ClosestChampionNames(name.name, champions.names());
  for (size_t i = 0; i < closest.size(); ++i) {
    line += (i == 0 ? ". Closest champion names: " : ", ") + EscapeControlCharacters(closest[i]);
  }
  return line;
}

}  // namespace orvik::ui
