/*
 * Builds sessions from a recorded answer and compares the fields that matter with what the state
 * asks for. The fixture reads both recorded files anew for each test. A test fills in a
 * ChampSelectState, calls BuildChampSelectSession, changes the same state further and builds
 * again. Drafts are checked in two places, the action PlayersPick finds and the player's team
 * entry, because the two may name different champions.
 */
#include "sim/champ_select.h"

#include <fstream>

#include <gtest/gtest.h>

namespace orvik::sim {
namespace {

Json ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/lcu/" + name);
  return Json::parse(in);
}

// The player's pick action in a draft.
const Json& PlayersPick(const Json& session) {
  // Actions come as a list of turns, each itself a list. The type is compared too, so that another
  // kind of action by the same cell is not taken for the pick.
  for (const Json& turn : session["actions"]) {
    for (const Json& action : turn) {
      if (action["type"] == "pick" && action["actorCellId"] == kPlayerCell) return action;
    }
  }
  // Static, because the function returns a reference that must outlive the call.
  static const Json kNone;
  return kNone;
}

class ChampSelectTest : public ::testing::Test {
 protected:
  Json template_ = ReadFixture("champ-select-session.json");
  Json summoner_ = ReadFixture("current-summoner.json");
};

TEST_F(ChampSelectTest, KeepsTheRealAnswersShape) {
  Json session = BuildChampSelectSession(template_, ChampSelectState(), summoner_);
  for (const auto& [key, value] : template_.items()) {
    SCOPED_TRACE(key);
    // This has to stop the test on a missing key: operator[] on a non-const object would insert a
    // null.
    ASSERT_TRUE(session.contains(key));
    EXPECT_STREQ(session[key].type_name(), value.type_name());
  }
  ASSERT_EQ(session["myTeam"].size(), 5u);
  for (const auto& [key, value] : template_["myTeam"][0].items()) {
    EXPECT_TRUE(session["myTeam"][kPlayerCell].contains(key)) << key;
  }
  EXPECT_EQ(session["localPlayerCellId"], kPlayerCell);
  EXPECT_EQ(session["myTeam"][kPlayerCell]["puuid"], summoner_["puuid"]);
}

TEST_F(ChampSelectTest, DraftPickFromHoverToTrade) {
  ChampSelectState state;
  state.champion_id = state.pick_id = 103;  // hovered
  Json hovering = BuildChampSelectSession(template_, state, summoner_);
  EXPECT_EQ(PlayersPick(hovering)["championId"], 103);
  EXPECT_EQ(PlayersPick(hovering)["completed"], false);
  EXPECT_EQ(PlayersPick(hovering)["isInProgress"], true);
  EXPECT_EQ(hovering["myTeam"][kPlayerCell]["championId"], 103);

  state.pick_completed = true;
  Json locked = BuildChampSelectSession(template_, state, summoner_);
  EXPECT_EQ(PlayersPick(locked)["completed"], true);
  EXPECT_EQ(PlayersPick(locked)["isInProgress"], false);

  state.champion_id = 266;  // traded
  Json traded = BuildChampSelectSession(template_, state, summoner_);
  EXPECT_EQ(PlayersPick(traded)["championId"], 103);
  EXPECT_EQ(traded["myTeam"][kPlayerCell]["championId"], 266);
}

TEST_F(ChampSelectTest, AramHasNoActions) {
  ChampSelectState state;
  state.kind = ChampSelectKind::kAram;
  state.champion_id = 20;
  Json session = BuildChampSelectSession(template_, state, summoner_);
  // Checked apart from empty(), which is also true of a null.
  EXPECT_TRUE(session["actions"].is_array());
  EXPECT_TRUE(session["actions"].empty());
  EXPECT_EQ(session["myTeam"][kPlayerCell]["championId"], 20);
  EXPECT_EQ(session["benchEnabled"], true);
}

}  // namespace
}  // namespace orvik::sim
