/*
 * Checks where a game's changes are saved and what the saved document then holds. The table test
 * fills a scratch store for each case, plans the save of one and the same game of Ahri's, and
 * compares the name, the document and the flags of the plan. That game changed only E, so a Q or
 * shop key taken from its end shows up as a wrong document. A second test calls LayOverChanges and
 * HoldsChanges directly, without a store, for a setting that was removed.
 */
#include "aftergame/keep.h"

#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settingsdb/scratch_home_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::aftergame {
namespace {

using gamesettings::GameSettings;

// Text that does not decode fails the test and shows itself in the message, but the test goes on
// with an empty document, since EXPECT_TRUE does not return.
GameSettings KeepDoc(const std::string& text) {
  Result<std::optional<GameSettings>> doc =
      gamesettings::DecodeGameSettings(text, json::Mode::kWholeText);
  EXPECT_TRUE(doc && doc->has_value()) << text;
  return doc && doc->has_value() ? **doc : GameSettings();
}

// Documents are compared as text, so a failed case prints both in full. The text returned on
// failure is not JSON and so equals no expected document.
std::string Encoded(const GameSettings& doc) {
  Result<std::string> text = gamesettings::EncodeGameSettings(doc);
  return text ? *text : "<unencodable>";
}

// The default: Q, E and the shop key. Ahri has her own Q. A new default
// (shop on [b]) was carried into her set after the game, which started
// with the shop on [p].
constexpr char kDefaultSet[] = R"({"K":{"E":"[e]","Q":"[q]","Shop":"[b]"}})";
constexpr char kAhriSetNow[] = R"({"K":{"E":"[e]","Q":"[1]","Shop":"[b]"}})";
// Differs from the set as it stands now in the shop key alone: a plan that saved the end-of-game
// document whole would bring "[p]" back over "[b]".
constexpr char kAhriSetAtStart[] = R"({"K":{"E":"[e]","Q":"[1]","Shop":"[p]"}})";
// The game rebound E only.
constexpr char kAhriSetAtEnd[] = R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[p]"}})";

// Only `set` varies between cases. The changes are computed from the two documents rather than
// written out, and come to the single setting E, from "[e]" to "[Alt][e]".
Changed AhrisGame(const std::string& set) {
  Changed changed;
  changed.champion = "Ahri";
  changed.set = set;
  changed.before = KeepDoc(kAhriSetAtStart);
  changed.after = KeepDoc(kAhriSetAtEnd);
  changed.changes = gamesettings::GetChanges(changed.before, changed.after);
  return changed;
}

// Each case: what is stored when "/keep" is typed, the game it answers, and
// where the change goes.
TEST(PlanKeepTest, TheChangeIsLaidOverTheSetTheGameUsedAsItStandsNow) {
  const struct {
    const char* name;
    std::map<std::string, std::string> stored;  // besides the default
    std::string set;                            // the set recorded for the game
    bool asDefault;
    const char* target;
    const char* after;
    bool keptAlready;
  } cases[] = {
      {"her own set keeps the new default's shop key",
       {{"ahri", kAhriSetNow}},
       "Ahri",
       false,
       "Ahri",
       R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})",
       false},
      {"no set recorded: her own",
       {{"ahri", kAhriSetNow}},
       "",
       false,
       "Ahri",
       R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})",
       false},
      {"the game used the default: a set of her own over the default",
       {},
       "default",
       false,
       "Ahri",
       R"({"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})",
       false},
      {"her group's set, not her own",
       {{"ahri", kAhriSetNow}, {"mages", kDefaultSet}},
       "mages",
       false,
       "mages",
       R"({"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})",
       false},
      {"her group's set deleted since: her own",
       {{"ahri", kAhriSetNow}},
       "mages",
       false,
       "Ahri",
       R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})",
       false},
      {"as the default: her own Q stays hers",
       {{"ahri", kAhriSetNow}},
       "Ahri",
       true,
       "default",
       R"({"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})",
       false},
      {"kept already",
       {{"ahri", R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})"}},
       "Ahri",
       false,
       "Ahri",
       R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that no set stored by one case is found by the next.
    testutil::TempDir home;
    Result<std::shared_ptr<settingsdb::SettingsDB>> db = settingsdb::OpenInScratchHome(home.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    ASSERT_TRUE((*db)->PutDefaultSettings(KeepDoc(kDefaultSet)));
    // The cases store her set as "ahri" while the game names "Ahri", so they also need the store
    // to find a set whatever the case of its name.
    for (const auto& [name, text] : c.stored) ASSERT_TRUE((*db)->PutSettings(name, KeepDoc(text)));

    Result<KeepPlan> plan = PlanKeep(**db, AhrisGame(c.set), c.asDefault);
    ASSERT_TRUE(plan.has_value()) << plan.error().message();
    EXPECT_EQ(plan->name, c.target);
    EXPECT_EQ(plan->shared, std::string(c.target) == "mages");
    EXPECT_EQ(Encoded(plan->after), c.after);
    EXPECT_EQ(plan->keptAlready, c.keptAlready);
  }
}

// E is marked as changed but missing from `after`, so it is erased. Q differs too ("[1]" against
// "[q]") but is not marked, so the base's "[1]" stays. Section N is not in the base and is created
// to hold x.
TEST(LayOverChangesTest, ASettingTheGameRemovedIsRemoved) {
  Changed changed;
  changed.after = KeepDoc(R"({"K":{"Q":"[q]"},"N":{"x":1}})");
  changed.changes = {{"K", {{"E", true}}}, {"N", {{"x", true}}}};
  const GameSettings laid = LayOverChanges(KeepDoc(R"({"K":{"E":"[e]","Q":"[1]"}})"), changed);
  EXPECT_EQ(Encoded(laid), R"({"K":{"Q":"[1]"},"N":{"x":1}})");
  EXPECT_TRUE(HoldsChanges(laid, changed));
  // The value of x matches, but E is still there although `after` lacks it, and one mismatch is
  // enough.
  EXPECT_FALSE(HoldsChanges(KeepDoc(R"({"K":{"E":"[e]"},"N":{"x":1}})"), changed));
  EXPECT_FALSE(HoldsChanges(std::nullopt, changed));
}

}  // namespace
}  // namespace orvik::aftergame
