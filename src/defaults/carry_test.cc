/*
 * Checks on small JSON documents how a changed default reaches a set and which of a set's own
 * settings are still held or given back. CarryDoc turns the texts into documents, and CarryText
 * turns results back into text for comparison. The table tests run their cases against defaults
 * fixed at the top of the test, naming each case through SCOPED_TRACE. Expected key lists are in
 * section, then setting order, since the vectors are compared element by element.
 */
#include "defaults/carry.h"

#include <gtest/gtest.h>

#include <string>

#include "gamesettings/gamesettings.h"

namespace orvik::defaults {
namespace {

using gamesettings::GameSettings;

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void. A text that
// gives no document therefore marks the test as failed and goes on with an empty one, instead of
// dereferencing an empty result.
GameSettings CarryDoc(const std::string& text) {
  auto decoded = gamesettings::DecodeGameSettings(text, json::Mode::kWholeText);
  EXPECT_TRUE(decoded.has_value() && decoded->has_value()) << text;
  return decoded && decoded->has_value() ? **decoded : GameSettings();
}

std::string CarryText(const GameSettings& doc) {
  auto encoded = gamesettings::EncodeGameSettings(doc);
  return encoded ? *encoded : "<unencodable>";
}

// "gone" is missing from the new default and "same" is equal in both, so neither is listed;
// "added" and the whole section B are new, and "shop" has another value.
TEST(DefaultChangesTest, OnlySettingsTheNewDefaultHoldsOtherwise) {
  const GameSettings oldDefault = CarryDoc(R"({"A":{"gone":"1","same":"s","shop":"[p]"}})");
  const GameSettings newDefault =
      CarryDoc(R"({"A":{"added":"n","same":"s","shop":"[b]"},"B":{"x":"1"}})");
  EXPECT_EQ(DefaultChanges(oldDefault, newDefault),
            (std::vector<SettingKey>{{"A", "added"}, {"A", "shop"}, {"B", "x"}}));
  EXPECT_TRUE(DefaultChanges(newDefault, newDefault).empty());
}

TEST(CarryTest, EachSettingFollowsUnlessTheSetHoldsItsOwn) {
  const GameSettings oldDefault =
      CarryDoc(R"({"A":{"ping":"[g]","shop":"[p]"},"B":{"cam":"[y]"}})");
  const GameSettings newDefault =
      CarryDoc(R"({"A":{"ping":"[g]","shop":"[b]"},"B":{"cam":"[u]"},"C":{"new":"1"}})");
  const std::vector<SettingKey> changes = DefaultChanges(oldDefault, newDefault);
  struct Case {
    const char* name;
    const char* set;
    const char* after;
    bool changed;
    std::vector<SettingKey> ownKept;
  };
  // The changes are A.shop, B.cam and C.new; "ping" is equal in both defaults, so a set's own
  // "[x]" there is neither touched nor listed in ownKept. "B":null takes "[u]" just as a missing
  // section would. In the last case C.new is "2" while the old default has no section C, so it is
  // kept as the set's own.
  const Case cases[] = {
      {"held the old values",
       R"({"A":{"ping":"[g]","shop":"[p]"},"B":{"cam":"[y]"}})",
       R"({"A":{"ping":"[g]","shop":"[b]"},"B":{"cam":"[u]"},"C":{"new":"1"}})",
       true,
       {}},
      {"own shop key kept",
       R"({"A":{"ping":"[x]","shop":"[z]"},"B":{"cam":"[y]"}})",
       R"({"A":{"ping":"[x]","shop":"[z]"},"B":{"cam":"[u]"},"C":{"new":"1"}})",
       true,
       {{"A", "shop"}}},
      {"lacked settings and sections",
       R"({"A":{"ping":"[x]"},"B":null})",
       R"({"A":{"ping":"[x]","shop":"[b]"},"B":{"cam":"[u]"},"C":{"new":"1"}})",
       true,
       {}},
      {"follows already",
       R"({"A":{"shop":"[b]"},"B":{"cam":"[u]"},"C":{"new":"1"}})",
       R"({"A":{"shop":"[b]"},"B":{"cam":"[u]"},"C":{"new":"1"}})",
       false,
       {}},
      {"own values everywhere",
       R"({"A":{"shop":"[q]"},"B":{"cam":"[w]"},"C":{"new":"2"}})",
       R"({"A":{"shop":"[q]"},"B":{"cam":"[w]"},"C":{"new":"2"}})",
       false,
       {{"A", "shop"}, {"B", "cam"}, {"C", "new"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Carried carried = Carry(oldDefault, newDefault, changes, CarryDoc(c.set));
    EXPECT_EQ(CarryText(carried.after), CarryText(CarryDoc(c.after)));
    EXPECT_EQ(carried.changed, c.changed);
    EXPECT_EQ(carried.ownKept, c.ownKept);
  }
}

// "gone" never enters the list of changes, so Carry does not visit it and the set keeps "1" while
// "shop" moves from "[p]" to "[b]".
TEST(CarryTest, ASettingTheNewDefaultDropsStaysInTheSet) {
  const GameSettings oldDefault = CarryDoc(R"({"A":{"gone":"1","shop":"[p]"}})");
  const GameSettings newDefault = CarryDoc(R"({"A":{"shop":"[b]"}})");
  const Carried carried = Carry(oldDefault, newDefault, DefaultChanges(oldDefault, newDefault),
                                CarryDoc(R"({"A":{"gone":"1","shop":"[p]"}})"));
  EXPECT_EQ(CarryText(carried.after), R"({"A":{"gone":"1","shop":"[b]"}})");
}

TEST(OwnSettingsHeldTest, TheSetsOwnValuesThatTheClientStillHolds) {
  const GameSettings defaults = CarryDoc(R"({"A":{"q":"[q]","w":"[w]","e":"[e]"}})");
  const GameSettings kaisa = CarryDoc(R"({"A":{"q":"[1]","w":"[2]","e":"[e]"},"B":{"x":"1"}})");
  struct Case {
    const char* name;
    const char* held;
    std::vector<SettingKey> own;
  };
  // "e" equals the default, so it is not the set's own and never appears, even where the client
  // holds the same value. In the second case "w" has moved on to "[3]" and section B is absent,
  // which leaves only "q".
  const Case cases[] = {
      {"the whole set",
       R"({"A":{"q":"[1]","w":"[2]","e":"[e]"},"B":{"x":"1"}})",
       {{"A", "q"}, {"A", "w"}, {"B", "x"}}},
      {"one key changed since", R"({"A":{"q":"[1]","w":"[3]","e":"[e]"}})", {{"A", "q"}}},
      {"the default back", R"({"A":{"q":"[q]","w":"[w]","e":"[e]"}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OwnSettingsHeld(defaults, kaisa, CarryDoc(c.held)), c.own);
  }
}

// Kai'Sa's own Q, W and X, saved over by what the client holds: a setting
// back at the default's value, or at the value of the set Orvik had put in,
// is given back; one the player set to a value of its own is not.
TEST(OwnSettingsGivenBackTest, OwnSettingsBackAtTheDefaultsOrThePutInSetsValue) {
  const GameSettings defaults = CarryDoc(R"({"A":{"q":"[q]","w":"[w]","e":"[e]"}})");
  const GameSettings kaisa = CarryDoc(R"({"A":{"q":"[1]","w":"[2]","e":"[e]"},"B":{"x":"1"}})");
  const GameSettings ahri = CarryDoc(R"({"A":{"q":"[a]","w":"[w]","e":"[e]"}})");
  struct Case {
    const char* name;
    const char* saved;
    std::optional<GameSettings> putIn;
    std::vector<SettingKey> givenBack;
  };
  // In the first case B.x counts because both the saved set and the defaults lack it, while "e"
  // does not, as its previous value was the default's. With Ahri's set put in, "q" at "[a]"
  // matches only that set and "w" at "[w]" matches the default. In the last case "[9]" matches
  // neither "[q]" nor "[a]", so nothing is listed.
  const Case cases[] = {
      {"the client held the default",
       R"({"A":{"q":"[q]","w":"[w]","e":"[x]"}})",
       std::nullopt,
       {{"A", "q"}, {"A", "w"}, {"B", "x"}}},
      {"the client held Ahri's set",
       R"({"A":{"q":"[a]","w":"[w]","e":"[e]"},"B":{"x":"1"}})",
       ahri,
       {{"A", "q"}, {"A", "w"}}},
      {"her own keys still there",
       R"({"A":{"q":"[1]","w":"[2]","e":"[x]"},"B":{"x":"1"}})",
       std::nullopt,
       {}},
      {"a key set anew", R"({"A":{"q":"[9]","w":"[2]","e":"[e]"},"B":{"x":"1"}})", ahri, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OwnSettingsGivenBack(defaults, kaisa, CarryDoc(c.saved), c.putIn), c.givenBack);
  }
}

}  // namespace
}  // namespace orvik::defaults
