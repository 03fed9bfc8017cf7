/*
 * Checks the decision after a game and the recognition of its end, each with a table of cases run
 * in one loop. The decision's rows combine small JSON documents, or failures in their place, as
 * what was applied, what was read afterwards and what the store holds. Both the reported change
 * and the set to put back are checked for each row, since one can be present without the other.
 * The functions under test take plain values, so no client or store is needed.
 */
#include "aftergame/aftergame.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik::aftergame {
namespace {

using gamesettings::ChangeSet;
using gamesettings::GameSettings;

// A text that does not decode fails the test but still yields an empty set, so the table can be
// built without dereferencing a missing document.
GameSettings Doc(const std::string& text) {
  Result<std::optional<GameSettings>> doc =
      gamesettings::DecodeGameSettings(text, json::Mode::kWholeText);
  EXPECT_TRUE(doc && doc->has_value()) << text;
  return doc && doc->has_value() ? **doc : GameSettings();
}

// The default and the Ahri set swap the same two keys, so going from one to the other changes both
// spells. The rebound set differs from the Ahri set in evtCastSpell2 alone, [q] to [e], so its
// rows expect a single entry.
const char kDefault[] = R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})";
const char kAhri[] = R"({"GameEvents":{"evtCastSpell1":"[w]","evtCastSpell2":"[q]"}})";
const char kAhriRebound[] = R"({"GameEvents":{"evtCastSpell1":"[w]","evtCastSpell2":"[e]"}})";
// What current clients hold besides: a section no stored set has.
const char kAhriWithWasd[] =
    R"({"GameEvents":{"evtCastSpell1":"[w]","evtCastSpell2":"[q]"},"WASD":{"Up":"[ ]"}})";
// The extra section is on both sides of the comparison, so it is no change, and the default lacks
// it, so the client still counts as holding the default.
const char kDefaultWithWasd[] =
    R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"},"WASD":{"Up":"[ ]"}})";

TEST(DecideTest, Table) {
  // Only the fact of failure matters to the decision; the texts are not checked.
  const Error readFailed = Errorf("Error performing GetGameSettings request: refused");
  const Error storeFailed = Errorf("unable to read default: denied");
  const struct {
    const char* name;
    // The outer level empty means nothing was applied; a plain Doc(...) fills both levels.
    std::optional<std::optional<GameSettings>> startedWith;
    Result<std::optional<GameSettings>> afterEnd;
    Result<std::optional<GameSettings>> defaults;
    ChangeSet changes;  // empty: nothing reported or kept
    std::optional<GameSettings> putBack;
    // The end came while Orvik was not running.
    bool away = false;
  } cases[] = {
      {"read-back and read after the end equal",
       Doc(kAhri),
       Doc(kAhri),
       Doc(kDefault),
       {},
       Doc(kDefault)},
      {"a rebind during the game", Doc(kAhri), Doc(kAhriRebound), Doc(kDefault),
       ChangeSet{{"GameEvents", {{"evtCastSpell2", true}}}}, Doc(kDefault)},
      {"a section the stored set lacks is no change",
       Doc(kAhriWithWasd),
       Doc(kAhriWithWasd),
       Doc(kDefault),
       {},
       Doc(kDefault)},
      {"no default set", Doc(kAhri), Doc(kAhriRebound), std::optional<GameSettings>(),
       ChangeSet{{"GameEvents", {{"evtCastSpell2", true}}}}, std::nullopt},
      {"the client holds the default already",
       Doc(kDefault),
       Doc(kDefault),
       Doc(kDefault),
       {},
       std::nullopt},
      {"the client holds the default and a section it lacks",
       Doc(kDefaultWithWasd),
       Doc(kDefaultWithWasd),
       Doc(kDefault),
       {},
       std::nullopt},
      {"nothing applied this game",
       std::nullopt,
       Doc(kAhriRebound),
       Doc(kDefault),
       {},
       Doc(kDefault)},
      {"the read after the end fails", Doc(kAhri), readFailed, Doc(kDefault), {}, Doc(kDefault)},
      {"the client answers no document after the end",
       Doc(kAhri),
       std::optional<GameSettings>(),
       Doc(kDefault),
       {},
       Doc(kDefault)},
      {"the store cannot read the default", Doc(kAhri), Doc(kAhriRebound), storeFailed,
       ChangeSet{{"GameEvents", {{"evtCastSpell2", true}}}}, std::nullopt},
      // Orvik was closed during the game and started after it.
      {"away: the client still holds what was applied",
       Doc(kAhri),
       Doc(kAhri),
       Doc(kDefault),
       {},
       Doc(kDefault),
       true},
      {"away: the player changed settings meanwhile", Doc(kAhri), Doc(kAhriRebound), Doc(kDefault),
       ChangeSet{{"GameEvents", {{"evtCastSpell2", true}}}}, std::nullopt, true},
      {"away: the player put the default back by hand", Doc(kAhri), Doc(kDefault), Doc(kDefault),
       ChangeSet{{"GameEvents", {{"evtCastSpell1", true}, {"evtCastSpell2", true}}}}, std::nullopt,
       true},
      {"away: what was applied is unknown",
       std::nullopt,
       Doc(kAhri),
       Doc(kDefault),
       {},
       std::nullopt,
       true},
      {"away: the read after the end fails",
       Doc(kAhri),
       readFailed,
       Doc(kDefault),
       {},
       std::nullopt,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The values go in by position, in the order of GameEnd's fields. Champion and set are both
    // strings, so a mix-up would compile; their different values here let the checks below catch
    // it.
    const Decision d = Decide({"Ahri", c.startedWith, c.afterEnd, c.defaults, c.away, "mages"});
    if (c.changes.empty()) {
      EXPECT_FALSE(d.changed.has_value());
    } else {
      // Stops the whole test, not just this row, because the lines below dereference the change.
      ASSERT_TRUE(d.changed.has_value());
      EXPECT_EQ(d.changed->champion, "Ahri");
      EXPECT_EQ(d.changed->set, "mages");
      EXPECT_EQ(d.changed->changes, c.changes);
      // Both dereferences rely on the table: a row that expects changes must give a document for
      // startedWith and for afterEnd.
      EXPECT_EQ(d.changed->before, **c.startedWith);
      EXPECT_EQ(d.changed->after, **c.afterEnd);
    }
    EXPECT_EQ(d.putBack, c.putBack);
  }
}

TEST(EndsGameTest, PhasesSeenWhileAGameIsOn) {
  // Each sequence of phases polled after a game started, and the index of
  // the first one that ends it (-1: none).
  const struct {
    std::vector<std::string> phases;
    int end;
  } cases[] = {
      {{"InProgress", "InProgress", "WaitingForStats"}, 2},
      {{"InProgress", "Reconnect", "InProgress", "InProgress"}, -1},
      {{"InProgress", "Reconnect", "EndOfGame"}, 2},
      {{"Reconnect", "Reconnect", "PreEndOfGame"}, 2},
      {{"InProgress", ""}, 1},  // no session any more
      {{"InProgress", "None"}, 1},
      {{"InProgress", "TerminatedInError"}, 1},
      {{"InProgress", "reconnect"}, 1},  // the client's spelling only
  };
  for (const auto& c : cases) {
    int end = -1;
    // Stops at the first phase that ends the game. For InProgress, Reconnect, EndOfGame, the
    // indexes 0 and 1 leave end at -1 and index 2 sets it to 2.
    for (size_t i = 0; i < c.phases.size() && end < 0; ++i) {
      if (EndsGame(c.phases[i])) end = static_cast<int>(i);
    }
    EXPECT_EQ(end, c.end) << ::testing::PrintToString(c.phases);
  }
}

}  // namespace
}  // namespace orvik::aftergame
