#include "champselect/champselect.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik::champselect {
namespace {

using ::testing::HasSubstr;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/lcu/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Real-shaped answers of the client. champ-select-session.json is a real one
// (a custom game, the pick in progress); those under champ-select/ are built
// from it: five players, the player in cell 2.
struct Case {
  const char* name;
  const char* file;
  std::int64_t champion;
};

class PlayerChampionTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlayerChampionTest, FindsTheLockedInChampionOfThePlayersCell) {
  const std::string body = ReadFixture(GetParam().file);
  ASSERT_FALSE(body.empty()) << GetParam().file;
  Session session;
  Status decoded = json::DecodeRecord(body, json::Mode::kStream, &session);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(PlayerChampionID(session), GetParam().champion);
}

INSTANTIATE_TEST_SUITE_P(Answers, PlayerChampionTest,
                         ::testing::Values(
                             // The pick turn has begun, nothing hovered yet.
                             Case{"RealPickInProgress", "champ-select-session.json", 0},
                             // The team entry shows the hovered Ahri, but the pick is open; the
                             // players before have locked theirs in.
                             Case{"DraftHovering", "champ-select/draft-hovering.json", 0},
                             Case{"DraftLockedIn", "champ-select/draft-locked-in.json", 103},
                             // Traded with cell 0 after the lock-in: the pick still says Ahri.
                             Case{"DraftTraded", "champ-select/draft-traded.json", 266},
                             // No pick turns: the assigned champion, then the one rolled.
                             Case{"AramAssigned", "champ-select/aram-assigned.json", 103},
                             Case{"AramRerolled", "champ-select/aram-rerolled.json", 20},
                             Case{"Spectating", "champ-select/spectating.json", 0},
                             Case{"CellNotInTheTeam", "champ-select/no-cell.json", 0}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return param.param.name;
                         });

// Outside champion select the client answers 404 with an error object; read
// as a session it names no player.
TEST(PlayerChampionTest, ErrorAnswerHasNoChampion) {
  Session session;
  ASSERT_TRUE(
      json::DecodeRecord(R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},)"
                         R"("message":"No active delegate"})",
                         json::Mode::kStream, &session));
  EXPECT_EQ(PlayerChampionID(session), 0);
}

// A pick of the player's that is completed while the team entry does not yet
// show it: the pick's own champion counts. Bans of the player's cell never do.
TEST(PlayerChampionTest, CompletedPickWithoutTeamEntryChampion) {
  Session session;
  ASSERT_TRUE(json::DecodeRecord(
      R"({"localPlayerCellId":3,"myTeam":[{"cellId":3,"championId":0}],)"
      R"("actions":[[{"actorCellId":3,"championId":157,"completed":true,"type":"ban"}],)"
      R"([{"actorCellId":3,"championId":84,"completed":true,"type":"pick"}]]})",
      json::Mode::kStream, &session));
  EXPECT_EQ(PlayerChampionID(session), 84);

  session.Actions[1][0].Completed = false;
  EXPECT_EQ(PlayerChampionID(session), 0);
}

TEST(PlayerChampionTest, ValueOfTheWrongKindFailsTheDecode) {
  Session session;
  Status decoded =
      json::DecodeRecord(R"({"localPlayerCellId":0,"myTeam":[{"cellId":0,"championId":"103"}]})",
                         json::Mode::kStream, &session);
  ASSERT_FALSE(decoded);
  EXPECT_THAT(decoded.error().message(), HasSubstr("championId"));
}

}  // namespace
}  // namespace orvik::champselect
