/*
 * Turns what a KeptSettings holds into sentences for the player. StatusLines gives three lines in
 * a fixed order: the set in the client, worded by DescribePutIn, then whether a game is on, then
 * the offer of the last game's changes. It only reads, and each of its reads takes the lock
 * separately, so the lines may describe slightly different moments while the watcher is at work.
 */
#include "aftergame/status.h"

#include <fmt/printf.h>

#include <optional>

#include "base/escape.h"
#include "gamesettings/change_lines.h"
#include "settingsdb/file_name.h"
#include "settingsdb/settingsdb.h"

namespace orvik::aftergame {
namespace {

// How many settings a line names before "and N more".
constexpr size_t kSettingsNamed = 5;

// Names the first settings in the order of the change set, but goes on counting past the limit, so
// `*count` ends as the full number: 7 changes give five names, then " and 2 more".
std::string ChangedSettings(const gamesettings::ChangeSet& changes, int* count) {
  std::string text;
  *count = 0;
  for (const auto& [section, settings] : changes) {
    for (const auto& [setting, marked] : settings) {
      if (static_cast<size_t>(*count) < kSettingsNamed) {
        if (*count > 0) text += ", ";
        text += gamesettings::DisplayName(setting);
      }
      ++*count;
    }
  }
  if (static_cast<size_t>(*count) > kSettingsNamed) {
    text += fmt::sprintf(" and %d more", static_cast<size_t>(*count) - kSettingsNamed);
  }
  return text;
}

}  // namespace

std::string DescribePutIn(const PutIn& putIn) {
  std::string text;
  if (putIn.set == settingsdb::kDefaultName) {
    text = putIn.when == "the game's end" ? "your default (Orvik put it back after the game)"
                                          : "your default (Orvik put it in when it changed)";
  } else if (putIn.when == "/apply") {
    // For "/apply", `champion` is the name as typed, so this case comes before the comparison
    // below: "/apply ahri" would otherwise read as a set put in for a champion.
    text = fmt::sprintf("the set \"%s\" (put in with \"/apply %s\")", putIn.set, putIn.champion);
  } else if (settingsdb::SameChampionName(putIn.set, putIn.champion)) {
    text = fmt::sprintf("%s's set (Orvik put it in at %s)", putIn.champion, putIn.when);
  } else {
    text = fmt::sprintf("the set \"%s\" (Orvik put it in for %s at %s)", putIn.set, putIn.champion,
                        putIn.when);
  }
  return EscapeControlCharacters(text);
}

std::vector<std::string> StatusLines(const KeptSettings& kept) {
  std::vector<std::string> lines;
  const std::optional<PutIn> last = kept.LastPutIn();
  lines.push_back(
      last ? fmt::sprintf("The client holds %s, as far as Orvik knows", DescribePutIn(*last))
           : std::string("Orvik has put no set into the client since it started"));
  lines.push_back(kept.GameOn() ? "A game is on: what you change in it is offered once it is over"
                                : "No game is on");
  const std::optional<Changed> offer = kept.Get();
  if (!offer) {
    lines.push_back("Nothing to keep from the last game");
    return lines;
  }
  int count = 0;
  const std::string settings = ChangedSettings(offer->changes, &count);
  // The same tests on the name as in PlanKeep: an empty name, the default and the champion's own
  // set all lead to the champion, and another name is shown in quotes.
  const bool shared = !offer->set.empty() && offer->set != settingsdb::kDefaultName &&
                      !settingsdb::SameChampionName(offer->set, offer->champion);
  const std::string target = shared ? "\"" + offer->set + "\"" : offer->champion;
  // Escaped as a whole once put together, because the champion, setting and set names all end up
  // in it.
  lines.push_back(EscapeControlCharacters(fmt::sprintf(
      "From the last game with %s, \"/keep\" saves %s (%s) for %s (\"/keep default\": as your "
      "default)",
      offer->champion, gamesettings::CountOfSettings(count), settings, target)));
  return lines;
}

}  // namespace orvik::aftergame
