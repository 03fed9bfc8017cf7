/*
 * Checks BuildSession against the recorded fixtures, for phases without a game, for today's
 * summoner and for one with an internal name. Each test builds one session from the shared
 * template and compares it with what went in, so the expected sizes and untouched players come
 * from the fixture and not from constants. The mode is left null throughout, which keeps the
 * template's own queue.
 */
#include "sim/session.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace orvik::sim {
namespace {

// Parsing throws when the file cannot be read or is not JSON, so no test goes on with an empty
// document.
Json ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/lcu/" + name);
  return Json::parse(in);
}

// gtest makes a new fixture object for each test, so every test reads its documents afresh.
class SessionTest : public ::testing::Test {
 protected:
  Json template_ = ReadFixture("gameflow-session.inprogress-aram-450.json");
  Json current_ = ReadFixture("current-summoner.json");
  Json legacy_ = ReadFixture("current-summoner.legacy.json");
};

TEST_F(SessionTest, OutsideAGameThereAreNoPlayers) {
  // The lower-case "inprogress" is there to show that phases are matched by exact spelling: it
  // must be treated as a phase without a game.
  for (const char* phase : {"Lobby", "Matchmaking", "ReadyCheck", "ChampSelect", "inprogress"}) {
    SCOPED_TRACE(phase);
    // The braces fill SessionState in member order: phase, champion 103, game id 7, player index
    // 0. The champion must leave no trace in these phases.
    Json session = BuildSession(template_, {phase, 103, 7, 0}, current_);
    EXPECT_EQ(session["phase"], phase);
    // Champion select already carries the coming game's id.
    EXPECT_EQ(session["gameData"]["gameId"], std::string(phase) == "ChampSelect" ? 7 : 0);
    EXPECT_TRUE(session["gameData"]["playerChampionSelections"].empty());
    EXPECT_TRUE(session["gameData"]["teamOne"].empty());
    EXPECT_TRUE(session["gameData"]["teamTwo"].empty());
    EXPECT_EQ(session["gameClient"]["running"], false);
  }
}

TEST_F(SessionTest, TodaysSummonerIsKnownOnlyByPuuid) {
  // Index 3 rather than 0, so that a replacement that ignored the index would be noticed.
  Json session = BuildSession(template_, {"InProgress", 103, 42, 3}, current_);
  const Json& data = session["gameData"];
  EXPECT_EQ(data["gameId"], 42);
  const Json& selections = data["playerChampionSelections"];
  ASSERT_EQ(selections.size(), template_["gameData"]["playerChampionSelections"].size());

  std::set<std::string> puuids;
  for (const Json& selection : selections) {
    EXPECT_EQ(selection["summonerInternalName"], "");
    ASSERT_TRUE(selection.contains("puuid"));
    puuids.insert(selection["puuid"].get<std::string>());
  }
  // The set drops duplicates, so equal sizes mean that no two selections share a puuid, made-up
  // ones included.
  EXPECT_EQ(puuids.size(), selections.size()) << "every player has a puuid of its own";

  EXPECT_EQ(selections[3]["championId"], 103);
  EXPECT_EQ(selections[3]["puuid"], current_["puuid"]);
  // The player's team entry says the same.
  int found = 0;
  // Both teams are searched because the test does not assume which one holds the template player
  // at index 3.
  for (const char* team : {"teamOne", "teamTwo"}) {
    for (const Json& entry : data[team]) {
      EXPECT_EQ(entry["summonerName"], "");
      if (entry["puuid"] == current_["puuid"]) {
        EXPECT_EQ(entry["championId"], 103);
        ++found;
      }
    }
  }
  // Zero would mean the team entry was not replaced, and two that the player stands in the teams
  // twice.
  EXPECT_EQ(found, 1);
}

TEST_F(SessionTest, LegacySummonerIsNamedAndOthersKeepTheirNames) {
  Json session = BuildSession(template_, {"EndOfGame", 266, 1, 0}, legacy_);
  const Json& selections = session["gameData"]["playerChampionSelections"];
  const Json& original = template_["gameData"]["playerChampionSelections"];
  EXPECT_EQ(session["phase"], "EndOfGame");
  EXPECT_EQ(selections[0]["summonerInternalName"], legacy_["internalName"]);
  EXPECT_EQ(selections[0]["championId"], 266);
  // Whole entries are compared, so this also fails if a puuid were added to the other players in
  // the named form.
  for (size_t i = 1; i < selections.size(); ++i) {
    EXPECT_EQ(selections[i], original[i]) << "unchanged other player " << i;
  }
}

TEST_F(SessionTest, PendingSelectionLeavesThePlayerOut) {
  Json session = BuildSession(template_, {"InProgress", std::nullopt, 1, 0}, legacy_);
  const Json& selections = session["gameData"]["playerChampionSelections"];
  // Exactly one entry goes, the player's own; the loop then makes sure that it was not renamed and
  // left in.
  EXPECT_EQ(selections.size(), template_["gameData"]["playerChampionSelections"].size() - 1);
  for (const Json& selection : selections) {
    EXPECT_NE(selection["summonerInternalName"], legacy_["internalName"]);
  }
}

TEST_F(SessionTest, PlayerIndexIsClampedToTheList) {
  // Index 99 lies beyond the list, so the last selection is the one replaced.
  Json session = BuildSession(template_, {"InProgress", 7, 1, 99}, legacy_);
  const Json& selections = session["gameData"]["playerChampionSelections"];
  EXPECT_EQ(selections.back()["summonerInternalName"], legacy_["internalName"]);
  EXPECT_EQ(selections.back()["championId"], 7);
}

}  // namespace
}  // namespace orvik::sim
