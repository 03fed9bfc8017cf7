/*
 * Checks the exact wording of the status lines. Each case puts a set, a running game and an offer
 * into a new KeptSettings, or leaves them out, and compares all the lines that StatusLines
 * returns. The cases cover the wordings for a champion's own set, a group's set, "/apply" and the
 * default, and an offer with one or two settings.
 */
#include "aftergame/status.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik::aftergame {
namespace {

TEST(StatusLinesTest, TheSetInTheClientTheGameAndTheOffer) {
  // The documents before and after the game stay empty in both offers, as the status lines use
  // only the champion, the set and the names of the changes.
  Changed kaisa;
  kaisa.champion = "Kai'Sa";
  kaisa.set = "Kai'Sa";
  // Two settings, to cover the plural and the comma between names; the expected line shows them
  // without their "evt" prefix.
  kaisa.changes = {{"GameEvents", {{"evtCastSpell2", true}, {"evtOpenShop", true}}}};
  Changed syndra;
  syndra.champion = "Syndra";
  // Neither the champion's name nor the default, so the offer must name "mages" in quotes as the
  // place to save, not Syndra.
  syndra.set = "mages";
  syndra.changes = {{"GameEvents", {{"evtCastSpell1", true}}}};
  const struct {
    const char* name;
    std::optional<PutIn> putIn;
    bool gameOn;
    std::optional<Changed> offer;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing since the start",
       std::nullopt,
       false,
       std::nullopt,
       {"Orvik has put no set into the client since it started", "No game is on",
        "Nothing to keep from the last game"}},
      {"a lock-in, the game on",
       PutIn{"Kai'Sa", "Kai'Sa", std::nullopt, "lock-in"},
       true,
       std::nullopt,
       {"The client holds Kai'Sa's set (Orvik put it in at lock-in), as far as Orvik knows",
        "A game is on: what you change in it is offered once it is over",
        "Nothing to keep from the last game"}},
      {"the default back after a game with a change",
       PutIn{"", "default", std::nullopt, "the game's end"},
       false,
       kaisa,
       {"The client holds your default (Orvik put it back after the game), as far as Orvik knows",
        "No game is on",
        "From the last game with Kai'Sa, \"/keep\" saves 2 settings (CastSpell2, OpenShop) for "
        "Kai'Sa (\"/keep default\": as your default)"}},
      {"a group's set, and its game's offer",
       PutIn{"Syndra", "mages", std::nullopt, "the game's start"},
       false,
       syndra,
       {"The client holds the set \"mages\" (Orvik put it in for Syndra at the game's start), as "
        "far as Orvik knows",
        "No game is on",
        "From the last game with Syndra, \"/keep\" saves 1 setting (CastSpell1) for \"mages\" "
        "(\"/keep default\": as your default)"}},
      {"/apply of a group's member",
       PutIn{"lux", "mages", std::nullopt, "/apply"},
       false,
       std::nullopt,
       {"The client holds the set \"mages\" (put in with \"/apply lux\"), as far as Orvik knows",
        "No game is on", "Nothing to keep from the last game"}},
      {"a new default from the console",
       PutIn{"", "default", std::nullopt, "the console"},
       false,
       std::nullopt,
       {"The client holds your default (Orvik put it in when it changed), as far as Orvik knows",
        "No game is on", "Nothing to keep from the last game"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case: what a case leaves out keeps its initial state, which is how the
    // first case gets its three "nothing yet" lines.
    KeptSettings kept;
    if (c.putIn) kept.NotePutIn(*c.putIn);
    if (c.gameOn) kept.NoteGameOn();
    if (c.offer) kept.Remember(*c.offer);
    // Compares whole vectors, so a missing, extra or reordered line fails as well as a changed
    // word.
    EXPECT_EQ(StatusLines(kept), c.lines);
  }
}

}  // namespace
}  // namespace orvik::aftergame
