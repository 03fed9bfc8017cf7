// Every mode of today's client, played through the timeline as a player
// would: what champion select and the gameflow session show, and that both
// carry the same game id, a new one for each game.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/modes.h"
#include "sim/printed_lines_for_test.h"
#include "sim/simulator.h"
#include "sim/timeline.h"

namespace orvik::sim {
namespace {

struct ModeCase {
  const char* mode;
  // Commands after "mode <name>" up to champion select's end (none: no
  // champion select), then those that start the game.
  std::vector<const char*> champ_select;
  std::vector<const char*> game;
  // The phase of the game, and the player's champion in it (0: the player
  // has none: no selection of theirs).
  const char* game_phase;
  int64_t champion;
  int64_t queue;
  const char* game_mode;
  size_t team_size;  // 0: no champion select
  bool cards;
  bool custom;
};

const ModeCase kCases[] = {
    {"draft",
     {"champ-select draft", "hover 103", "lock-in"},
     {"game 103"},
     "InProgress",
     103,
     400,
     "CLASSIC",
     5,
     false,
     false},
    {"aram",
     {"champ-select cards 103 1 86", "card 1"},
     {"phase GameStart", "phase InProgress"},
     "InProgress",
     1,
     450,
     "ARAM",
     5,
     true,
     false},
    {"mayhem",
     {"champ-select cards 99 222", "card 222", "swap 99"},
     {"game 99"},
     "InProgress",
     99,
     2400,
     "KIWI",
     5,
     true,
     false},
    {"arena",
     {"champ-select draft", "lock-in 86"},
     {"game 86"},
     "InProgress",
     86,
     1700,
     "CHERRY",
     2,
     false,
     false},
    {"swiftplay",
     {},
     {"phase Lobby", "phase Matchmaking", "game-start 238", "phase InProgress"},
     "InProgress",
     238,
     480,
     "SWIFTPLAY",
     0,
     false,
     false},
    {"tft", {}, {"phase Matchmaking", "game none"}, "InProgress", 0, 1090, "TFT", 0, false, false},
    {"spectate", {}, {"spectate"}, "WatchInProgress", 0, 420, "CLASSIC", 0, false, false},
    {"custom",
     {"champ-select draft", "lock-in 17"},
     {"game 17"},
     "InProgress",
     17,
     -1,
     "CLASSIC",
     5,
     false,
     true},
    {"practice",
     {"champ-select draft", "hover 81", "lock-in"},
     {"phase InProgress"},
     "InProgress",
     81,
     -1,
     "PRACTICETOOL",
     1,
     false,
     true},
};

Json ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/lcu/" + name);
  return Json::parse(in);
}

// The player's champion selection in a gameflow session, or null.
const Json* PlayersSelection(const Json& session, const std::string& puuid) {
  for (const Json& selection : session["gameData"]["playerChampionSelections"]) {
    if (selection.value("puuid", "") == puuid) return &selection;
  }
  return nullptr;
}

class ModesTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    SimulatorOptions options;
    options.testdata_dir = ORVIK_TESTDATA_DIR;
    options.print = printed_.Sink();
    std::string error;
    sim_ = Simulator::Start(options, &error);
    ASSERT_TRUE(sim_) << error;
    timeline_ = std::make_unique<Timeline>(sim_.get(), [](std::chrono::milliseconds) {});
  }

  void Run(const std::string& line) {
    std::string error;
    ASSERT_EQ(timeline_->Execute(line, &error), Timeline::Outcome::kContinue) << error;
  }

  // Plays the case's game up to its start; returns the game's id.
  int64_t PlayUntilTheGame(const ModeCase& c) {
    for (const char* line : c.champ_select) Run(line);
    if (c.team_size > 0) {
      const Json champ = sim_->ChampSelectSession();
      EXPECT_EQ(champ["queueId"], c.queue);
      EXPECT_EQ(champ["myTeam"].size(), c.team_size);
      EXPECT_EQ(champ["allowSubsetChampionPicks"], c.cards);
      EXPECT_EQ(champ["isCustomGame"], c.custom);
      const int64_t cell = champ["localPlayerCellId"].get<int64_t>();
      EXPECT_EQ(champ["myTeam"][cell]["championId"], c.champion);
      const Json flow = sim_->Session();
      EXPECT_EQ(flow["phase"], "ChampSelect");
      EXPECT_EQ(flow["gameData"]["queue"]["id"], c.queue);
      // Both carry the game's id; custom games have none before the game.
      EXPECT_EQ(champ["gameId"], flow["gameData"]["gameId"]);
      EXPECT_EQ(champ["gameId"] == 0, c.custom);
      if (!c.custom) champ_select_id_ = champ["gameId"].get<int64_t>();
    }
    for (const char* line : c.game) Run(line);
    const Json flow = sim_->Session();
    EXPECT_EQ(flow["phase"], c.game_phase);
    EXPECT_EQ(flow["gameData"]["queue"]["id"], c.queue);
    EXPECT_EQ(flow["gameData"]["queue"]["gameMode"], c.game_mode);
    EXPECT_EQ(flow["map"]["gameMode"], c.game_mode);
    EXPECT_EQ(flow["gameData"]["isCustomGame"], c.custom);
    const Json* mine = PlayersSelection(flow, puuid_);
    if (c.champion == 0) {
      EXPECT_EQ(mine, nullptr) << flow["gameData"]["playerChampionSelections"].dump();
    } else {
      EXPECT_NE(mine, nullptr);
      if (mine != nullptr) {
        EXPECT_EQ((*mine)["championId"], c.champion);
      }
    }
    const int64_t id = flow["gameData"]["gameId"].get<int64_t>();
    EXPECT_NE(id, 0);
    if (champ_select_id_) {
      EXPECT_EQ(id, *champ_select_id_);
    }
    return id;
  }

  PrintedLines printed_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Timeline> timeline_;
  const std::string puuid_ = ReadFixture("current-summoner.json")["puuid"].get<std::string>();
  std::optional<int64_t> champ_select_id_;
};

TEST_P(ModesTest, EachGameCarriesItsOwnIdInBothSessions) {
  const ModeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Run(std::string("mode ") + c.mode));
  const int64_t first = PlayUntilTheGame(c);
  ASSERT_NO_FATAL_FAILURE(Run("end 0"));
  EXPECT_TRUE(sim_->Session().is_null());
  champ_select_id_.reset();
  const int64_t second = PlayUntilTheGame(c);
  EXPECT_NE(second, first);
}

// A champion select that ends without a game: its session is deleted, and
// the next champion select is another game's.
TEST_P(ModesTest, ADodgeEndsChampionSelectAndTheNextIsAnotherGame) {
  const ModeCase& c = GetParam();
  if (c.team_size == 0) GTEST_SKIP() << "no champion select in " << c.mode;
  ASSERT_NO_FATAL_FAILURE(Run(std::string("mode ") + c.mode));
  for (const char* line : c.champ_select) ASSERT_NO_FATAL_FAILURE(Run(line));
  const Json before = sim_->Session();
  ASSERT_NO_FATAL_FAILURE(Run("dodge requeue"));
  EXPECT_EQ(sim_->Phase(), "Matchmaking");
  EXPECT_TRUE(sim_->ChampSelectSession().is_null());
  EXPECT_EQ(sim_->Session()["gameData"]["gameId"], 0);
  ASSERT_NO_FATAL_FAILURE(Run("phase ChampSelect"));
  if (!c.custom) {
    EXPECT_NE(sim_->Session()["gameData"]["gameId"], before["gameData"]["gameId"]);
  }
  EXPECT_EQ(sim_->ChampSelectSession()["myTeam"].size(), c.team_size);
  ASSERT_NO_FATAL_FAILURE(Run("dodge"));
  EXPECT_EQ(sim_->Phase(), "Lobby");
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ModesTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.mode); });

TEST(ModesTableTest, EveryModeHasARowOfTheTest) {
  std::vector<std::string> tested;
  for (const ModeCase& c : kCases) tested.push_back(c.mode);
  for (const GameModeRow& row : GameModes()) {
    EXPECT_NE(std::find(tested.begin(), tested.end(), row.name), tested.end()) << row.name;
  }
}

}  // namespace
}  // namespace orvik::sim
