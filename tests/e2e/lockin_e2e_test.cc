// The orvik program putting a champion's set into the simulated client
// before the game reads it: at the lock-in in champion select (drafts, ARAM
// rerolls, trades), at game launch in modes without champion select, with a
// settings service too slow to answer; and the set already in place
// confirmed with one PATCH once the game runs.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::ElementsAre;

constexpr auto kWait = 40s;

constexpr const char* kPrompt = kConsolePrompt;
constexpr char kAlreadyInPlace[] = "Game settings already in place: patched once$";

class LockInE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
    settings_dir_ = home_.Join("Documents/OrvikData");
  }

  // Starts the client and orvik, and saves the sets as a player does: the
  // client's settings as the default, then with Q on [z] for Ahri. The
  // client is left holding neither.
  void StartAndSaveSets(std::vector<std::string> sim_options = {}) {
    std::string error;
    sim_ = SimProcess::Start({std::move(sim_options), ""}, &error);
    ASSERT_TRUE(sim_) << error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error);
    ASSERT_TRUE(orvik_) << error;
    ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, kFirstRunPrompt, kWait)) << orvik_->Tail();
    ASSERT_TRUE(orvik_->WriteLine(""));
    ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, kPrompt, kWait)) << orvik_->Tail();
    ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [z]"));
    ASSERT_FALSE(TypeAtConsole(*orvik_, "Ahri", kWait).empty()) << orvik_->Tail();
    ahri_ = testutil::ReadFile(settings_dir_ + "/ahri.json");
    default_ = testutil::ReadFile(settings_dir_ + "/default.json");
    ASSERT_FALSE(ahri_.empty());
    ASSERT_FALSE(default_.empty());
    ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [k]"));
    ASSERT_TRUE(WaitForLog("No game started$"));
    ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  }

  // Waits for a log line of orvik whose message matches `message`.
  bool WaitForLog(const std::string& message) {
    return orvik_
        ->WaitForLine(Stream::kStderr, "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + message,
                      kWait)
        .has_value();
  }

  // The record from the simulator's start: "<command>" for each command,
  // where it was sent, and "PATCH <body>" for each settings PATCH. (Over the
  // event stream a PATCH follows its command within milliseconds, and may be
  // recorded before the simulator notes the command done.)
  std::vector<std::string> Story() const {
    std::vector<std::string> story;
    for (const auto& line : sim_->RecordAsSent()) {
      if (line["event"] == "sent") story.push_back(line["line"]);
      if (line["event"] == "request" && line["method"] == "PATCH") {
        story.push_back("PATCH " + line["body"].get<std::string>());
      }
    }
    return story;
  }

  // At most `count` entries of the story from the command `from` on.
  std::vector<std::string> StoryFrom(const std::string& from, size_t count) const {
    std::vector<std::string> story = Story();
    auto begin = std::find(story.begin(), story.end(), from);
    std::vector<std::string> part(begin, story.end());
    if (part.size() > count) part.resize(count);
    return part;
  }

  std::string Patch(const std::string& body) const { return "PATCH " + body; }

  testutil::TempDir home_;
  std::string settings_dir_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
  std::string ahri_;
  std::string default_;
};

// In each mode of champion select the set goes in while champion select
// goes on, and again whenever the player's champion changes; once the game
// runs, the set already in place is confirmed with one PATCH.
struct ModeCase {
  const char* name;
  std::vector<std::string> first;   // commands that give the player Ahri
  std::vector<std::string> change;  // commands that move the player to Nunu & Willump

  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class ChampSelectModeTest : public LockInE2eTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ChampSelectModeTest, AppliesDuringChampionSelectAndConfirmsOnceInGame) {
  ASSERT_NO_FATAL_FAILURE(StartAndSaveSets());
  const ModeCase& c = GetParam();
  for (const std::string& command : c.first) ASSERT_TRUE(sim_->Command(command));
  ASSERT_TRUE(WaitForLog("Champion locked in: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("Applied Ahri's settings at lock-in: confirmed$")) << orvik_->Tail();
  for (const std::string& command : c.change) ASSERT_TRUE(sim_->Command(command));
  ASSERT_TRUE(WaitForLog("Champion locked in: Nunu & Willump$")) << orvik_->Tail();
  ASSERT_TRUE(
      WaitForLog("Applied the default settings \\(none saved for Nunu & Willump\\) at "
                 "lock-in: confirmed$"))
      << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("game 20"));
  ASSERT_TRUE(WaitForLog("Game started\\. Chosen champ: Nunu & Willump$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(kAlreadyInPlace)) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("end 0"));
  ASSERT_TRUE(WaitForLog("Game finished$")) << orvik_->Tail();

  // Each PATCH of champion select came before the next command: during
  // champion select, not once the game ran.
  std::vector<std::string> expected = c.first;
  expected.push_back(Patch(ahri_));
  expected.insert(expected.end(), c.change.begin(), c.change.end());
  expected.push_back(Patch(default_));
  expected.push_back("game 20");
  expected.push_back(Patch(default_));
  expected.push_back("end 0");
  EXPECT_EQ(StoryFrom(c.first[0], expected.size()), expected);
  // No retry anywhere in the run (the cursor of WaitForLine is past them).
  EXPECT_FALSE(e2e::WaitForLog(*orvik_, 0, "Unable to patch game settings", 0ms)) << orvik_->Tail();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ChampSelectModeTest,
    ::testing::Values(
        // A hovered champion is not locked in: nothing goes in before
        // "lock-in" (another champion is hovered, so an apply at the hover
        // would show as a PATCH of the default). A trade after it moves the
        // player.
        ModeCase{"DraftWithTrade",
                 {"champ-select draft", "hover 20", "sleep 1500", "lock-in 103"},
                 {"swap 20"}},
        ModeCase{"AramWithReroll", {"champ-select aram 103"}, {"swap 20"}}),
    [](const ::testing::TestParamInfo<ModeCase>& param) { return param.param.name; });

// Quick-play modes go from the lobby to the game launch without champion
// select: the set goes in at the launch.
TEST_F(LockInE2eTest, GameWithoutChampionSelectIsAppliedAtLaunch) {
  ASSERT_NO_FATAL_FAILURE(StartAndSaveSets());
  ASSERT_TRUE(sim_->Command("phase Lobby"));
  ASSERT_TRUE(sim_->Command("game-start 103"));
  ASSERT_TRUE(WaitForLog("Game launching\\. Chosen champ: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("Applied Ahri's settings at game launch: confirmed$")) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("phase InProgress"));
  ASSERT_TRUE(WaitForLog("Game started\\. Chosen champ: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(kAlreadyInPlace)) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("end 0"));
  ASSERT_TRUE(WaitForLog("Game finished$")) << orvik_->Tail();
  EXPECT_THAT(StoryFrom("phase Lobby", 6),
              ElementsAre("phase Lobby", "game-start 103", Patch(ahri_), "phase InProgress",
                          Patch(ahri_), "end 0"));
}

// A settings service that answers a PATCH only after 3 seconds: the lock-in
// apply gives up, is logged, and the watcher goes on seeing changes; the set
// goes in once the game runs.
TEST_F(LockInE2eTest, SlowSettingsServiceLeavesTheSetToTheGameStart) {
  ASSERT_NO_FATAL_FAILURE(StartAndSaveSets());
  ASSERT_TRUE(sim_->Command("patch-delay 3000"));
  ASSERT_TRUE(sim_->Command("champ-select draft"));
  ASSERT_TRUE(sim_->Command("lock-in 103"));
  ASSERT_TRUE(WaitForLog("Champion locked in: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("swap 20"));
  ASSERT_TRUE(
      WaitForLog("Unable to apply settings at lock-in: Error performing "
                 "PatchGameSettings request: "))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("Champion locked in: Nunu & Willump$")) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("game 20"));
  ASSERT_TRUE(WaitForLog("No champion-specific settings: using default settings$"))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("(Game settings already in place|Successfully patched game settings)"))
      << orvik_->Tail();
  // The last PATCH the client took is the default set.
  std::vector<std::string> story = Story();
  auto last = std::find_if(story.rbegin(), story.rend(),
                           [](const std::string& entry) { return entry.starts_with("PATCH "); });
  ASSERT_NE(last, story.rend());
  EXPECT_EQ(*last, Patch(default_));
}

}  // namespace
}  // namespace orvik::e2e
