/*
 * Checks the comparison helpers on documents decoded from JSON text. GetChanges is compared with a
 * change set built from "Section/setting" entries, Holds with a yes or no, and SettingsThatDiffer
 * with the canonical text of its result. The tables concentrate on the cases where two documents
 * look alike but differ, or look different but are equal: null, absent and empty sections, values
 * of another kind, and zero with a sign.
 */
#include "gamesettings/helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"

namespace orvik::gamesettings {
namespace {

// Text that does not decode is recorded as a failure and gives no document. The text null gives no
// document as well, without a failure, which is how the tables write an absent side.
std::optional<GameSettings> Doc(const std::string& text) {
  Result<std::optional<GameSettings>> decoded = DecodeGameSettings(text, json::Mode::kWholeText);
  EXPECT_TRUE(decoded.has_value()) << text;
  return decoded.has_value() ? *decoded : std::nullopt;
}

// "Section/setting" entries to a change set.
ChangeSet Marks(const std::vector<std::string>& entries) {
  ChangeSet changes;
  for (const std::string& entry : entries) {
    // The entry is split at its first slash, so a section name in the tables cannot contain one.
    // Writing through operator[] creates the section on first use, and an empty list gives an
    // empty change set.
    size_t slash = entry.find('/');
    changes[entry.substr(0, slash)][entry.substr(slash + 1)] = true;
  }
  return changes;
}

// Each row is compared in both directions with the same expected marks.
TEST(GetChangesTest, MarksEverySettingThatDiffers) {
  struct Case {
    const char* name;
    std::string old_doc, new_doc;
    std::vector<std::string> marked;
  };
  // The null section Swarm is there to show that it never appears among the marks, even when the
  // other side is no document.
  const std::string sample =
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"},)"
      R"("HUDEvents":{"evtToggleFPS":"[Ctrl][f]","flag":true},"Swarm":null})";
  // A setting that holds null is still present, so it differs from a missing one. A difference
  // deep inside an array or object marks the whole setting, as with [[1]] against [[1.5]]. Member
  // order inside an object does not count, while element order in an array does. The two spellings
  // of the accented letter, one code point or a letter with a combining mark, are different bytes
  // and so different values.
  const Case cases[] = {
      {"both absent", "null", "null", {}},
      {"a document and its copy", sample, sample, {}},
      {"absent and empty", "null", "{}", {}},
      {"an empty section is not reported", "null", R"({"S":{}})", {}},
      {"null sections on both sides", R"({"S":null})", R"({"S":null})", {}},
      {"old absent: all of new",
       "null",
       sample,
       {"GameEvents/evtCastSpell1", "GameEvents/evtCastSpell2", "HUDEvents/evtToggleFPS",
        "HUDEvents/flag"}},
      {"new absent: all of old",
       sample,
       "null",
       {"GameEvents/evtCastSpell1", "GameEvents/evtCastSpell2", "HUDEvents/evtToggleFPS",
        "HUDEvents/flag"}},
      {"one text changed",
       sample,
       R"({"GameEvents":{"evtCastSpell1":"[e]","evtCastSpell2":"[w]"},)"
       R"("HUDEvents":{"evtToggleFPS":"[Ctrl][f]","flag":true},"Swarm":null})",
       {"GameEvents/evtCastSpell1"}},
      {"setting only in old", R"({"S":{"a":1,"b":2}})", R"({"S":{"a":1}})", {"S/b"}},
      {"setting only in new", R"({"S":{"a":1}})", R"({"S":{"a":1,"b":2}})", {"S/b"}},
      {"section only in new", R"({"S":{"a":1}})", R"({"S":{"a":1},"T":{"x":0}})", {"T/x"}},
      {"null section against settings",
       R"({"S":null})",
       R"({"S":{"a":1,"b":null}})",
       {"S/a", "S/b"}},
      {"settings against null section", R"({"S":{"a":1}})", R"({"S":null})", {"S/a"}},
      {"number against text", R"({"S":{"a":1}})", R"({"S":{"a":"1"}})", {"S/a"}},
      {"zero against negative zero", R"({"S":{"a":0}})", R"({"S":{"a":-0}})", {}},
      {"equal numbers written differently", R"({"S":{"a":1}})", R"({"S":{"a":1.0e0}})", {}},
      {"bool against number", R"({"S":{"a":true}})", R"({"S":{"a":1}})", {"S/a"}},
      {"null against false", R"({"S":{"a":null}})", R"({"S":{"a":false}})", {"S/a"}},
      {"null on both sides", R"({"S":{"a":null}})", R"({"S":{"a":null}})", {}},
      {"null against missing", R"({"S":{"a":null}})", R"({"S":{}})", {"S/a"}},
      {"empty array against empty object", R"({"S":{"a":[]}})", R"({"S":{"a":{}}})", {"S/a"}},
      {"arrays in the same order", R"({"S":{"a":[1,2]}})", R"({"S":{"a":[1,2]}})", {}},
      {"arrays in another order", R"({"S":{"a":[1,2]}})", R"({"S":{"a":[2,1]}})", {"S/a"}},
      {"arrays of other lengths", R"({"S":{"a":[1,2]}})", R"({"S":{"a":[1,2,2]}})", {"S/a"}},
      {"objects in another member order",
       R"({"S":{"a":{"x":1,"y":[true]}}})",
       R"({"S":{"a":{"y":[true],"x":1}}})",
       {}},
      {"objects with an extra member",
       R"({"S":{"a":{"x":1}}})",
       R"({"S":{"a":{"x":1,"y":null}}})",
       {"S/a"}},
      {"a difference deep inside",
       R"({"S":{"a":[{"x":[[1]]}],"b":2}})",
       R"({"S":{"a":[{"x":[[1.5]]}],"b":2}})",
       {"S/a"}},
      {"texts compared by bytes", R"({"S":{"a":"\u00e9"}})", R"({"S":{"a":"e\u0301"}})", {"S/a"}},
  };
  for (const Case& c : cases) {
    // Names the row in the message of a failed check.
    SCOPED_TRACE(c.name);
    std::optional<GameSettings> old_doc = Doc(c.old_doc);
    std::optional<GameSettings> new_doc = Doc(c.new_doc);
    EXPECT_EQ(GetChanges(old_doc, new_doc), Marks(c.marked));
    // The two passes make the result independent of which side is old.
    EXPECT_EQ(GetChanges(new_doc, old_doc), Marks(c.marked));
  }
}

// The table's -0 goes through the JSON reader; here the negative zero is put into the value
// directly, so the result rests on the equality of json::Value alone.
TEST(GetChangesTest, NegativeZeroBuiltByHandEqualsZero) {
  GameSettings a{{"S", Section{{"n", json::Value(0.0)}}}};
  GameSettings b{{"S", Section{{"n", json::Value(-0.0)}}}};
  EXPECT_TRUE(GetChanges(a, b).empty());
}

TEST(SafeMapBoolAddTest, MakesTheMapWhenAbsentAndKeepsOtherEntries) {
  // The parentheses around the expected map keep the macro from splitting its arguments at the
  // commas inside the braces.
  EXPECT_EQ(safeMapBoolAdd(std::nullopt, "a", true), (std::map<std::string, bool>{{"a", true}}));
  std::map<std::string, bool> m{{"a", true}};
  // The function works on its own copy of `m`, so the result has to be assigned back for the entry
  // to be kept.
  m = safeMapBoolAdd(m, "b", true);
  // Setting an existing key replaces its value: "a" goes from true to false, and "b" stays.
  m = safeMapBoolAdd(m, "a", false);
  EXPECT_EQ(m, (std::map<std::string, bool>{{"a", false}, {"b", true}}));
}

TEST(HoldsTest, EverySettingOfTheSetWithAnEqualValue) {
  // The null section N and the empty section E ask for nothing, so the first row holds the set
  // with section A alone.
  const std::optional<GameSettings> set = Doc(R"({"A":{"x":"1","y":true},"N":null,"E":{}})");
  const struct {
    const char* held;
    bool holds;
  } cases[] = {
      {R"({"A":{"x":"1","y":true}})", true},
      // A section the set lacks (such as WASD) and extra settings.
      {R"({"A":{"x":"1","y":true,"z":0},"WASD":{"Up":"[ ]"}})", true},
      {R"({"A":{"x":"1","y":"true"}})", false},  // another kind
      {R"({"A":{"x":"1"}})", false},
      {R"({"A":null})", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Holds(Doc(c.held), set), c.holds) << c.held;
  }
  // No document and an empty document are kept apart in both directions: neither holds the other,
  // although both are without settings.
  EXPECT_FALSE(Holds(std::nullopt, Doc("{}")));
  EXPECT_TRUE(Holds(Doc(R"({"B":{}})"), Doc("{}")));
  EXPECT_TRUE(Holds(std::nullopt, std::nullopt));
  EXPECT_FALSE(Holds(Doc("{}"), std::nullopt));
}

// The comparison goes one way. What the base has beyond the settings is ignored, so a base with
// more in it can still give an empty result.
TEST(SettingsThatDifferTest, KeepsWhatTheBaseLacksOrHoldsOtherwise) {
  struct Case {
    const char* base;
    const char* settings;
    const char* want;
  };
  // The last column must be canonical text, with names in ascending order and no spaces, because
  // it is compared with the encoder's output byte for byte.
  const Case cases[] = {
      {R"({"A":{"a":"[1]","b":"[2]"}})", R"({"A":{"a":"[1]","b":"[3]"}})", R"({"A":{"b":"[3]"}})"},
      // Extra settings of the base do not count.
      {R"({"A":{"a":"[1]","z":0},"B":{"c":1}})", R"({"A":{"a":"[1]"}})", "{}"},
      // Missing from the base: the setting, its section, a null section, no base.
      {R"({"A":{}})", R"({"A":{"a":1}})", R"({"A":{"a":1}})"},
      {R"({"B":{"a":1}})", R"({"A":{"a":1}})", R"({"A":{"a":1}})"},
      {R"({"A":null})", R"({"A":{"a":1}})", R"({"A":{"a":1}})"},
      {"null", R"({"A":{"a":1},"B":{}})", R"({"A":{"a":1}})"},
      // Another kind is another value; 0 and -0 are one value.
      {R"({"A":{"a":"1","b":0}})", R"({"A":{"a":1,"b":-0}})", R"({"A":{"a":1}})"},
      // Null sections hold nothing.
      {R"({"A":{"a":1}})", R"({"A":null})", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " " + c.settings);
    // The settings are dereferenced, so that column must hold an object; the text null is allowed
    // for the base alone.
    Result<std::string> got = EncodeGameSettings(SettingsThatDiffer(Doc(c.base), *Doc(c.settings)));
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
}  // namespace orvik::gamesettings
