// Groups against the simulated client: champions grouped at orvik's
// console get the group's set at lock-in, after a reroll and at the game's
// start, in this run and in the next one (the groups file).
#include <algorithm>
#include <chrono>
#include <string>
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
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class GroupsE2eTest : public OrvikTest {
 protected:
  // Starts orvik and waits for its console; on a first run, takes what the
  // client holds as the default first.
  void StartOrvikHere(bool firstRun) {
    ASSERT_NO_FATAL_FAILURE(OrvikTest::StartOrvikHere());
    if (firstRun) {
      ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, kFirstRunPrompt, kOrvikWait))
          << orvik_->Tail();
      ASSERT_TRUE(orvik_->WriteLine(""));
    }
    ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, kConsolePrompt, kOrvikWait)) << orvik_->Tail();
  }

  // Waits for a log line of orvik's, after the last one waited for, whose
  // message matches `message`.
  bool WaitForLog(const std::string& message) {
    return orvik_
        ->WaitForLine(Stream::kStderr, "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + message,
                      kOrvikWait)
        .has_value();
  }

  // The bodies of the settings PATCHes the simulator has seen.
  std::vector<std::string> Patches() const {
    std::vector<std::string> bodies;
    for (const auto& line : sim_->RecordAsSent()) {
      if (line["event"] == "request" && line["method"] == "PATCH") {
        bodies.push_back(line["body"].get<std::string>());
      }
    }
    return bodies;
  }
};

TEST_F(GroupsE2eTest, AMembersLockInWritesTheGroupsSet) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere(/*firstRun=*/true));

  // One set for two champions; Ahri's own set stays saved beside it.
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [z]"));
  ASSERT_FALSE(TypeAtConsole(*orvik_, "Ahri", kOrvikWait).empty()) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [m]"));
  ASSERT_FALSE(TypeAtConsole(*orvik_, "mages", kOrvikWait).empty()) << orvik_->Tail();
  const std::vector<std::string> grouped =
      TypeAtConsole(*orvik_, "/group mages ahri nunu", kOrvikWait);
  EXPECT_THAT(grouped, Contains(HasSubstr("Ahri and Nunu & Willump now use \"mages\"")))
      << orvik_->Tail();
  const std::string mages = testutil::ReadFile(settings_dir_ + "/mages.json");
  const std::string ahri = testutil::ReadFile(settings_dir_ + "/ahri.json");
  ASSERT_FALSE(mages.empty());
  ASSERT_NE(mages, ahri);
  EXPECT_THAT(testutil::ReadFile(settings_dir_ + "/orvik.groups"), HasSubstr("\"mages\""));
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [k]"));
  ASSERT_TRUE(WaitForLog("No game started$"));
  ASSERT_TRUE(sim_->WaitUntilSubscribed(0, kOrvikWait)) << sim_->process().Tail();

  ASSERT_TRUE(sim_->Command("champ-select aram 103"));
  ASSERT_TRUE(WaitForLog("Applied mages's settings \\(for Ahri\\) at lock-in: confirmed$"))
      << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("swap 20"));
  ASSERT_TRUE(
      WaitForLog("Applied mages's settings \\(for Nunu & Willump\\) at lock-in: confirmed$"))
      << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("game 20"));
  ASSERT_TRUE(WaitForLog("Champion settings applied: mages's settings \\(for Nunu & Willump\\)$"))
      << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("end 0"));
  ASSERT_TRUE(WaitForLog("Game finished$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("Default settings put back after ")) << orvik_->Tail();

  // Every write of the game was the group's set, until the default went back.
  std::vector<std::string> patches = Patches();
  ASSERT_GE(patches.size(), 4u);
  patches.pop_back();
  EXPECT_THAT(patches, Each(mages));

  // The next run reads the groups from their file.
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  ASSERT_TRUE(orvik_->Wait(kOrvikWait).has_value()) << orvik_->Tail();
  const size_t printed = sim_->PrintedCount();
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere(/*firstRun=*/false));
  ASSERT_TRUE(WaitForLog("No game started$")) << orvik_->Tail();
  ASSERT_TRUE(sim_->WaitUntilSubscribed(printed, kOrvikWait)) << sim_->process().Tail();
  ASSERT_TRUE(sim_->Command("champ-select aram 103"));
  ASSERT_TRUE(WaitForLog("Applied mages's settings \\(for Ahri\\) at lock-in: confirmed$"))
      << orvik_->Tail();
  // Its set is saved: nothing was said of it at the start.
  EXPECT_FALSE(e2e::WaitForLog(*orvik_, 0, "The group of .* is not saved", 0ms)) << orvik_->Tail();

  // Its set deleted, each champion falls back, and the next start says so.
  EXPECT_THAT(TypeAtConsole(*orvik_, "/delete mages", kOrvikWait),
              Contains(HasSubstr("Ahri now uses its own set, Nunu & Willump now uses the default")))
      << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("phase Lobby"));
  ASSERT_TRUE(WaitForLog("Default settings put back after ")) << orvik_->Tail();
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  ASSERT_TRUE(orvik_->Wait(kOrvikWait).has_value()) << orvik_->Tail();
  const size_t printedAgain = sim_->PrintedCount();
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere(/*firstRun=*/false));
  EXPECT_TRUE(
      WaitForLog("The group of Ahri and Nunu & Willump uses the set \"mages\", which is "
                 "not saved"))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog("No game started$")) << orvik_->Tail();
  ASSERT_TRUE(sim_->WaitUntilSubscribed(printedAgain, kOrvikWait)) << sim_->process().Tail();
  ASSERT_TRUE(sim_->Command("champ-select aram 103"));
  ASSERT_TRUE(WaitForLog("Applied Ahri's settings at lock-in: confirmed$")) << orvik_->Tail();
  EXPECT_EQ(Patches().back(), ahri);
}

}  // namespace
}  // namespace orvik::e2e
