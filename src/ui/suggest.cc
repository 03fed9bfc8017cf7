/*
 * Ranks champion names by their edit distance from a typed name. Both are lower-cased and reduced
 * to name letters, and the smaller of the whole-name and single-word distances counts. Names
 * beyond a limit that grows with the typed length are dropped; the others pass through an ordered
 * set, which sorts them and settles ties.
 */
#include "ui/suggest.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "text/lower.h"
#include "ui/champion_name.h"

namespace orvik::ui {
namespace {

// The words of `text` (runs of letters and digits), and all of them joined.
std::vector<std::u32string> Words(const std::u32string& text, std::u32string* joined) {
  // The last word is the one being filled. Several separators in a row open only one new word, and
  // an empty last one is dropped. `joined` is appended to, so it must come in empty.
  std::vector<std::u32string> words(1);
  for (char32_t c : text) {
    if (IsNameLetter(c)) {
      words.back() += c;
      *joined += c;
    } else if (!words.back().empty()) {
      words.emplace_back();
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

int Distance(const std::u32string& a, const std::u32string& b) {
  const size_t n = a.size();
  const size_t m = b.size();
  // Three rows of the table: two back, one back and the current.
  std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= m; ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      // "ahir" against "ahri": at i = j = 4 the pairs cross, so before[2] + 1 = 1 beats two
      // substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // The swap has moved the finished row here; for an empty `a` it is still the first row, giving
  // m.
  return previous[m];
}

}  // namespace

int NameDistance(std::string_view typed, std::string_view champion) {
  std::u32string typed_letters;
  (void)Words(text::LowerCodePoints(typed), &typed_letters);
  std::u32string champion_letters;
  std::vector<std::u32string> words = Words(text::LowerCodePoints(champion), &champion_letters);
  int best = Distance(typed_letters, champion_letters);
  // A single letter ("K" of "K'Sante") is no word worth matching.
  for (const std::u32string& word : words) {
    if (word.size() > 1) best = std::min(best, Distance(typed_letters, word));
  }
  return best;
}

std::vector<std::string> ClosestChampionNames(std::string_view typed,
                                              const std::vector<std::string>& champions,
                                              std::size_t limit) {
  std::u32string typed_letters;
  (void)Words(text::LowerCodePoints(typed), &typed_letters);
  const int letters = static_cast<int>(typed_letters.size());
  // Integer division: 3 to 5 letters allow 1 edit, 6 to 8 allow 2.
  const int most = letters < 3 ? 0 : std::max(1, letters / 3);

  // (distance, distance as a whole, name)
  std::set<std::tuple<int, int, std::string>> close;
  for (const std::string& champion : champions) {
    int distance = NameDistance(typed, champion);
    if (distance > most) continue;
    std::u32string champion_letters;
    (void)Words(text::LowerCodePoints(champion), &champion_letters);
    // "nunu" is 0 from a word of "Nunu & Willump" but 7 from the whole, so an exact whole name
    // sorts before it.
    close.emplace(distance, Distance(typed_letters, champion_letters), champion);
  }
  std::vector<std::string> names;
  for (const auto& [distance, whole, name] : close) {
    if (names.size() == limit) break;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

}  // namespace orvik::ui
