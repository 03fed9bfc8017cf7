/*
 * Checks how Game reduces its phase text and finds a summoner's champion, including the debug
 * lines the lookup writes. Pick and WithPicks fill the records directly in memory, so JSON
 * decoding and the field tables play no part. Two tests run through tables of cases; the other two
 * compare the captured log messages word for word and in order.
 */
#include "game/game.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plog/log_capture_for_test.h"

namespace orvik::game {
namespace {

using ::testing::ElementsAre;

using plog::LogCapture;

// Skin 0 and spells 4 and 14 are fixed because the log test spells them out in its expected list.
// Leaving out the puuid makes the name the only way to match.
PlayerChampionSelection Pick(double champion, std::string name, std::string puuid = "") {
  PlayerChampionSelection s;
  s.ChampionID = champion;
  s.SelectedSkinIndex = 0;
  s.Spell1ID = 4;
  s.Spell2ID = 14;
  s.SummonerInternalName = std::move(name);
  s.Puuid = std::move(puuid);
  return s;
}

Game WithPicks(std::vector<PlayerChampionSelection> picks) {
  Game game;
  game.Phase = "InProgress";
  game.GameData.PlayerChampionSelections = std::move(picks);
  return game;
}

TEST(GameTest, GetPhase) {
  const struct {
    const char* phase;
    int want;
  } cases[] = {
      {"", Phase_NO_GAME},
      {"InProgress", Phase_IN_PROGRESS},
      {"ChampSelect", Phase_CHAMP_SELECT},
      {"Lobby", Phase_LOBBY},
      {"Matchmaking", Phase_MATCHMAKING},
      // Letter case counts, and phases the table does not name are unknown.
      {"inprogress", Phase_UNKNOWN},
      {"INPROGRESS", Phase_UNKNOWN},
      {"InProgress ", Phase_UNKNOWN},
      {"None", Phase_UNKNOWN},
      {"GameStart", Phase_UNKNOWN},
      {"Reconnect", Phase_UNKNOWN},
      {"WaitingForStats", Phase_UNKNOWN},
      {"EndOfGame", Phase_UNKNOWN},
      {"WatchInProgress", Phase_UNKNOWN},
  };
  for (const auto& c : cases) {
    Game game;
    game.Phase = c.phase;
    // The quotes around the phase make the trailing space of the "InProgress " case visible in a
    // failure message.
    EXPECT_EQ(game.GetPhase(), c.want) << '"' << c.phase << '"';
  }
}

TEST(GameTest, ChampionNumberForSummoner) {
  const std::string kMe = "11111111-1111-1111-1111-111111111111";
  const std::string kOther = "22222222-2222-2222-2222-222222222222";
  const struct {
    const char* label;
    std::string name;
    std::string puuid;
    std::vector<PlayerChampionSelection> picks;
    std::string want;
  } cases[] = {
      {"exact name", "Hypoxisa", "", {Pick(31, "hj1212121"), Pick(113, "Hypoxisa")}, "113"},
      {"name in another case", "hYPOXISA", "", {Pick(113, "Hypoxisa")}, "113"},
      {"non-ASCII lower-casing", "ÉCOLE ΣΑΣ", "", {Pick(7, "école σασ")}, "7"},
      {"CJK name", "刀妹说月男梨花香", "", {Pick(236, "刀妹说月男梨花香")}, "236"},
      {"first match wins", "a", "", {Pick(1, "b"), Pick(2, "A"), Pick(3, "a")}, "2"},
      {"no match", "nobody", "", {Pick(1, "a"), Pick(2, "b")}, ""},
      {"empty list", "a", "", {}, ""},
      {"fraction cut toward zero", "a", "", {Pick(12.9, "a")}, "12"},
      {"negative cut toward zero", "a", "", {Pick(-3.5, "a")}, "-3"},
      {"smallest 64-bit id", "a", "", {Pick(-9223372036854775808.0, "a")}, "-9223372036854775808"},
      {"id beyond 64 bits names no champion", "a", "", {Pick(1e20, "a")}, "1e+20"},
      {"negative id beyond 64 bits", "a", "", {Pick(-1e19, "a")}, "-1e+19"},
      // Today's clients: names are empty, puuids identify the players.
      {"puuid picks own champion, not the first",
       "",
       kMe,
       {Pick(103, "", kOther), Pick(266, "", kMe)},
       "266"},
      {"empty names never match", "", "", {Pick(103, ""), Pick(266, "")}, ""},
      {"empty name, unknown puuid", "", kMe, {Pick(103, "", kOther)}, ""},
      {"puuid on one side only falls back to name",
       "Hypoxisa",
       kMe,
       {Pick(1, "other"), Pick(113, "hypoxisa")},
       "113"},
      {"selection puuid, summoner without",
       "Hypoxisa",
       "",
       {Pick(1, "other", kMe), Pick(113, "Hypoxisa", kOther)},
       "113"},
  };
  for (const auto& c : cases) {
    LogCapture log;  // keeps the debug lines out of the test output
    // Each case builds a fresh Game, and the label tells which row failed.
    EXPECT_EQ(WithPicks(c.picks).GetChampionNumberForSummoner(c.name, c.puuid), c.want) << c.label;
  }
}

TEST(GameTest, ChampionNumberLogsSummonerListAndComparisonsUpToTheMatch) {
  // The capture has to exist before the lookup runs, since the messages are read from it
  // afterwards.
  LogCapture log;
  // The second pick matches, so the third appears in the list, with 1e6 written as 1e+06, but gets
  // no comparison line. The 12.5 is logged whole although the result is "12", and the missing
  // puuid of "first" leaves a space before its closing brace.
  Game game = WithPicks({Pick(236, "first"), Pick(12.5, "Second", "p-2"), Pick(1e6, "third")});
  EXPECT_EQ(game.GetChampionNumberForSummoner("second", ""), "12");
  EXPECT_THAT(log.Messages(),
              ElementsAre("Summoner: second",
                          "PlayerChampionSelections: [{236 0 4 14 first } {12.5 0 4 14 Second p-2} "
                          "{1e+06 0 4 14 third }]",
                          "Is second == first?", "Is second == Second?"));
}

TEST(GameTest, ChampionNumberWithNoSelectionsLogsEmptyList) {
  LogCapture log;
  // A default Game has no selections, so the loop body never runs and only the two opening lines
  // are logged.
  EXPECT_EQ(Game().GetChampionNumberForSummoner("me", ""), "");
  EXPECT_THAT(log.Messages(), ElementsAre("Summoner: me", "PlayerChampionSelections: []"));
}

}  // namespace
}  // namespace orvik::game
