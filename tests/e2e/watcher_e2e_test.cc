// The orvik program applying settings at game start, against the simulated
// client: the PATCH bodies the client receives, the end of a game, and a
// client that is closed and opened again on another port and password.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::ElementsAre;

// Stored documents, in the canonical encoding the store writes, so that a
// PATCH body must equal the file byte for byte. Each changes the simulator's
// starting settings, so every patch is confirmed at the first attempt.
constexpr char kAhriDocument[] =
    R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"[Ctrl][w]"},)"
    R"("HUDEvents":{"evtHoldShowScoreBoard":"[Tab]"}})";
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";

// The watcher's 10-second end polls and discovery's 10-second probes bound
// every wait here; the margins are for a loaded machine.
constexpr auto kWait = 40s;

class WatcherE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
    const std::string dir = home_.Join("Documents/OrvikData");
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(testutil::WriteFile(dir + "/ahri.json", kAhriDocument));
    ASSERT_TRUE(testutil::WriteFile(dir + "/default.json", kDefaultDocument));
  }

  // `options`: extra orvik-sim options.
  std::unique_ptr<SimProcess> StartSim(std::vector<std::string> options = {}) {
    std::string error;
    std::unique_ptr<SimProcess> sim = SimProcess::Start({std::move(options), ""}, &error);
    EXPECT_TRUE(sim) << error;
    return sim;
  }

  std::unique_ptr<Process> StartOrvikFor(const SimProcess& sim) {
    std::string error;
    std::unique_ptr<Process> orvik = StartOrvik(OrvikEnvironment(&sim, home_.path()), &error);
    EXPECT_TRUE(orvik) << error;
    return orvik;
  }

  // Waits for a log line of orvik whose message matches `message`.
  static bool WaitForLog(Process& orvik, const std::string& message) {
    return orvik
        .WaitForLine(Stream::kStderr, "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + message,
                     kWait)
        .has_value();
  }

  // The bodies of the PATCH requests `sim` has answered, once there are at
  // least `count` (or what there is after the wait).
  static std::vector<std::string> PatchBodies(const SimProcess& sim, size_t count) {
    std::vector<std::string> bodies;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    do {
      bodies = sim.SettingsPatches();
      if (bodies.size() >= count) break;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return bodies;
  }

  testutil::TempDir home_;
};

TEST_F(WatcherE2eTest, AppliesTheChampionsFileOrTheDefaultAtEachGameStart) {
  std::unique_ptr<SimProcess> sim = StartSim();
  ASSERT_TRUE(sim);
  std::unique_ptr<Process> orvik = StartOrvikFor(*sim);
  ASSERT_TRUE(orvik);
  ASSERT_TRUE(WaitForLog(*orvik, "No game started$")) << orvik->Tail();
  ASSERT_TRUE(sim->WaitUntilCaughtUp(0, kWait)) << sim->process().Tail();

  ASSERT_TRUE(sim->Command("game 103"));
  ASSERT_TRUE(WaitForLog(*orvik, "Game started\\. Chosen champ: Ahri$")) << orvik->Tail();
  ASSERT_TRUE(WaitForLog(*orvik, "Champion settings applied$")) << orvik->Tail();
  EXPECT_THAT(PatchBodies(*sim, 1), ElementsAre(kAhriDocument));
  // The game goes on past more looks at its session: the player's
  // selection goes and comes back, each change pushed on the event stream.
  // It is not applied again (the bodies below); the watcher takes the
  // stream's changes in order, so it has seen these before the end.
  ASSERT_TRUE(sim->process().WaitForLine(Stream::kStdout, "lcu PATCH ", kWait));
  for (const char* command : {"select none", "select 103"}) {
    const size_t printed = sim->PrintedCount();
    ASSERT_TRUE(sim->Command(command));
    ASSERT_TRUE(
        sim->WaitForPrinted(printed, "^sim: lcu stream Update /lol-gameflow/v1/session ", kWait))
        << sim->process().Tail();
  }

  ASSERT_TRUE(sim->Command("end 0"));
  ASSERT_TRUE(WaitForLog(*orvik, "Game finished$")) << orvik->Tail();
  ASSERT_TRUE(WaitForLog(*orvik, "No game started$")) << orvik->Tail();

  // Nunu & Willump has no file of its own.
  ASSERT_TRUE(sim->Command("game 20"));
  ASSERT_TRUE(WaitForLog(*orvik, "Game started\\. Chosen champ: Nunu & Willump$")) << orvik->Tail();
  ASSERT_TRUE(WaitForLog(*orvik, "No champion-specific settings: using default settings$"))
      << orvik->Tail();
  // The default went back after the first game, and goes in again (the
  // client holds it already: one PATCH).
  EXPECT_THAT(PatchBodies(*sim, 3), ElementsAre(kAhriDocument, kDefaultDocument, kDefaultDocument));
}

TEST_F(WatcherE2eTest, NextCycleFindsTheClientAgainOnAnotherPortAndPassword) {
  std::unique_ptr<SimProcess> first = StartSim();
  ASSERT_TRUE(first);
  std::unique_ptr<Process> orvik = StartOrvikFor(*first);
  ASSERT_TRUE(orvik);
  ASSERT_TRUE(WaitForLog(*orvik, "No game started$")) << orvik->Tail();
  const int first_port = first->lcu_port();
  const std::string first_password = first->password();
  const int ddragon_port = first->ddragon_port();

  first.reset();  // the client is closed
  ASSERT_TRUE(WaitForLog(*orvik,
                         "Error in background thread: failed to wait for game start: "
                         "Error performing GetGameSession request: "))
      << orvik->Tail();
  ASSERT_TRUE(WaitForLog(*orvik, "Background thread killed$")) << orvik->Tail();

  // orvik keeps the static-data address it was started with.
  std::unique_ptr<SimProcess> second = StartSim({"--ddragon-port=" + std::to_string(ddragon_port)});
  ASSERT_TRUE(second);
  EXPECT_NE(second->password(), first_password);
  // A free port is picked afresh; it is another one but for a rare chance.
  RecordProperty("ports", std::to_string(first_port) + " " + std::to_string(second->lcu_port()));
  ASSERT_TRUE(WaitForLog(*orvik, "No game started$")) << orvik->Tail();
  ASSERT_TRUE(second->WaitUntilCaughtUp(0, kWait)) << second->process().Tail();
  ASSERT_TRUE(second->Command("game 103"));
  ASSERT_TRUE(WaitForLog(*orvik, "Champion settings applied$")) << orvik->Tail();
  EXPECT_THAT(PatchBodies(*second, 1), ElementsAre(kAhriDocument));
  for (const auto& request : second->Requests("lcu")) {
    EXPECT_EQ(request["auth"], "ok") << request.dump();
  }
}

}  // namespace
}  // namespace orvik::e2e
