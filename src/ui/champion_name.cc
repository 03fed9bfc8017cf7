#include "ui/champion_name.h"

#include <utf8proc.h>

#include <fmt/printf.h>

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

std::u32string NameLetters(std::string_view name) {
  std::u32string letters;
  for (char32_t c : text::LowerCodePoints(name)) {
    if (IsNameLetter(c)) letters += c;
  }
  return letters;
}

std::optional<std::string> ChampionTypedAs(std::string_view typed,
                                           const std::vector<std::string>& champions) {
  const std::u32string letters = NameLetters(typed);
  if (letters.empty()) return std::nullopt;
  std::optional<std::string> found;
  for (const std::string& champion : champions) {
    if (NameLetters(champion) != letters) continue;
    if (!found) {
      found = champion;
    } else if (!settingsdb::SameChampionName(*found, champion)) {
      return std::nullopt;
    }
  }
  return found;
}

TypedName ResolveTypedName(std::string_view typed, const std::vector<std::string>& champions,
                           const std::function<bool(std::string_view)>& hasSet) {
  TypedName as_typed{std::string(typed), false};
  if (typed == "default") return as_typed;
  std::optional<std::string> champion = ChampionTypedAs(typed, champions);
  if (!champion || settingsdb::SameChampionName(*champion, typed) || hasSet(typed)) {
    return as_typed;
  }
  return TypedName{std::move(*champion), true};
}

TypedName ResolveTypedName(std::string_view typed, const std::vector<std::string>& champions,
                           settingsdb::SettingsDB& db) {
  return ResolveTypedName(typed, champions, [&db](std::string_view name) {
    Result<std::optional<gamesettings::GameSettings>> stored = db.GetSettings(name);
    return !stored || stored->has_value();
  });
}

std::string NoticeAfterSave(const TypedName& name, const std::vector<std::string>& champions) {
  if (name.renamed) return fmt::sprintf("Saved as \"%s\"", EscapeControlCharacters(name.name));
  if (champions.empty() || name.name == "default") return "";
  for (const std::string& champion : champions) {
    if (settingsdb::SameChampionName(champion, name.name)) return "";
  }
  std::string line = fmt::sprintf(
      "No champion has the name \"%s\", so these settings will not be used unless one does",
      name.name);
  std::vector<std::string> closest = ClosestChampionNames(name.name, champions);
  for (size_t i = 0; i < closest.size(); ++i) {
    line += (i == 0 ? ". Closest champion names: " : ", ") + EscapeControlCharacters(closest[i]);
  }
  return line;
}

}  // namespace orvik::ui
