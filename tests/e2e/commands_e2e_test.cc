// The console commands of the orvik program against the simulated client:
// saving twice and taking the second save back, showing a set, putting sets
// into the client in the lobby, in champion select and during a game,
// deleting a set and bringing it back, and the warning for a name that no
// champion has.
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/orvik_test.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr auto kWait = 40s;
constexpr const char* kPrompt = kConsolePrompt;

class CommandsE2eTest : public OrvikTest {
 protected:
  void SetUp() override {
    OrvikTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
    // The client's settings as they start become the default set.
    ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
    ASSERT_TRUE(orvik_->WriteLine(""));
    ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  }

  // Sets the client's binding of the first spell, as the player would.
  void Bind(const std::string& keys) {
    ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 " + keys));
  }
};

TEST_F(CommandsE2eTest, UndoShowApplyDeleteAndTheUnknownNameWarning) {
  // Two saves; the second is taken back.
  ASSERT_NO_FATAL_FAILURE(Bind("[1]"));
  EXPECT_THAT(Type("Ahri"), Contains("CastSpell1: [a] -> [1]"));
  const std::string first = Stored("ahri");
  ASSERT_NO_FATAL_FAILURE(Bind("[2]"));
  EXPECT_THAT(Type("Ahri"), Contains("CastSpell1: [1] -> [2]"));
  EXPECT_THAT(Stored("ahri"), HasSubstr(R"("evtCastSpell1":"[2]")"));
  EXPECT_THAT(Type("/undo Ahri"),
              ElementsAre("Settings \"ahri\" put back as they were before their last save or "
                          "delete"));
  EXPECT_EQ(Stored("ahri"), first);
  EXPECT_THAT(Type("/undo ahri"),
              ElementsAre("Nothing to undo for \"ahri\": no earlier settings are kept"));

  std::vector<std::string> shown = Type("/show AHRI");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown[0], "Differences from default settings:");
  EXPECT_THAT(shown, Contains("CastSpell1: [a] -> [1]"));

  // Put into the client by hand, in the lobby and in champion select: one
  // PATCH with the stored set, confirmed by the read-back.
  for (const char* phase : {"Lobby", "ChampSelect"}) {
    SCOPED_TRACE(phase);
    ASSERT_TRUE(sim_->Command(std::string("phase ") + phase));
    ASSERT_NO_FATAL_FAILURE(Bind("[other]"));
    const size_t patches = sim_->SettingsPatches().size();
    EXPECT_THAT(Type("/apply ahri"),
                ElementsAre("Settings \"ahri\" applied: the client took them"));
    std::vector<std::string> after = sim_->SettingsPatches();
    ASSERT_EQ(after.size(), patches + 1);
    EXPECT_EQ(after.back(), first);
  }

  // During a game, beside the watcher, once it has put in its own set
  // (which the client does not hold yet, so the watcher's first patch is
  // confirmed and it patches no more).
  ASSERT_NO_FATAL_FAILURE(Bind("[other]"));
  const size_t log_lines = orvik_->LineCount(Stream::kStderr);
  ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  ASSERT_TRUE(sim_->Command("game 103"));
  ASSERT_TRUE(WaitForLog(log_lines, "Successfully patched game settings")) << orvik_->Tail();
  // The watcher's apply is over once the journal holds the game's read-back
  // (its log line comes a moment before): a "/apply" typed until then counts
  // as typed before the game's apply.
  const auto read_back_recorded = [this] {
    static const std::regex kGame(R"("stage"\s*:\s*"game")");
    const std::string text = testutil::ReadFile(settings_dir_ + "/orvik.journal");
    return std::regex_search(text, kGame) && text.find("\"readBack\"") != std::string::npos;
  };
  for (const auto until = std::chrono::steady_clock::now() + kOrvikWait;
       !read_back_recorded() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(read_back_recorded()) << testutil::ReadFile(settings_dir_ + "/orvik.journal");
  ASSERT_NO_FATAL_FAILURE(Bind("[other]"));
  EXPECT_THAT(Type("/apply default"),
              ElementsAre("Settings \"default\" applied: the client took them"));
  EXPECT_THAT(Type("/list"), ElementsAre(MatchesRegex("[0-9-]+ [0-9:]+  default"),
                                         MatchesRegex("[0-9-]+ [0-9:]+  Ahri")));
  // A client that does not take the set is told apart.
  ASSERT_TRUE(sim_->Command("patch-mode ignore"));
  EXPECT_THAT(Type("/apply ahri"),
              ElementsAre("Settings \"ahri\" sent, but the client did not take them: its "
                          "settings read back differ"));
  ASSERT_TRUE(sim_->Command("patch-mode normal"));
  const size_t before_end = orvik_->LineCount(Stream::kStderr);
  ASSERT_TRUE(sim_->Command("end 0"));
  // "/apply" was the game's last apply, so the after-game step finds no
  // change of the player's to report, and the client holds the default.
  // The after-game step is over once "No game started" follows "Game
  // finished"; the two may be printed at once, so the second is looked for
  // from the line after the first, not from where the log stands now.
  const std::optional<size_t> finished = orvik_->WaitForLineFrom(
      Stream::kStderr, before_end,
      [](const std::string& line) { return line.find("Game finished") != std::string::npos; },
      kWait);
  ASSERT_TRUE(finished) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(*finished + 1, "No game started")) << orvik_->Tail();

  // Deleted, then brought back.
  EXPECT_THAT(Type("/delete ahri"),
              ElementsAre("Settings \"ahri\" deleted; \"/undo ahri\" brings them back"));
  // A report would have been printed before this answer: the console's
  // output is one stream, read in order, unlike the log beside it.
  EXPECT_THAT(orvik_->Lines(Stream::kStdout),
              Not(Contains(HasSubstr("Settings changed during the game"))));
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "/ahri.json"));
  EXPECT_THAT(Type("/list"), ElementsAre(MatchesRegex("[0-9-]+ [0-9:]+  default")));
  EXPECT_THAT(Type("/delete default"),
              ElementsAre(HasSubstr("The default settings cannot be deleted")));
  EXPECT_THAT(Type("/undo ahri"),
              ElementsAre("Settings \"ahri\" put back as they were before their last save or "
                          "delete"));
  EXPECT_EQ(Stored("ahri"), first);

  // A name that no champion has is saved, with a warning.
  EXPECT_THAT(Type("ahir"), Contains("No champion has the name \"ahir\", so these settings "
                                     "will not be used unless one does (\"/group ahir CHAMPION "
                                     "...\" gives them to champions). Closest champion names: "
                                     "Ahri, Azir"));
  EXPECT_FALSE(Stored("ahir").empty());
  EXPECT_THAT(Type("/nonsense"),
              ElementsAre("Unknown command \"/nonsense\". \"/help\" lists the commands"));
  EXPECT_THAT(Type("/gruop"), ElementsAre("Unknown command \"/gruop\". Did you mean \"/group\"?"));
}

}  // namespace
}  // namespace orvik::e2e
