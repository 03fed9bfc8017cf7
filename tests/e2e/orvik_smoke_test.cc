// The orvik program against the harness: without a client, and finding the
// simulated one.
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

// Holds only the skip; each test makes its own home and process as locals, which are destroyed in
// reverse order.
class OrvikSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
  }
};

TEST_F(OrvikSmokeTest, WithoutAClientAsksToOpenIt) {
  std::string error;
  // Declared before orvik, so it outlives it: the Process destructor has killed and reaped orvik
  // before the lock object goes.
  auto lock = ClientLock::Acquire(&error);
  ASSERT_TRUE(lock) << error;
  testutil::TempDir home;
  // With no simulator the static-data address is a closed port.
  auto orvik = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(orvik) << error;
  EXPECT_TRUE(
      orvik->WaitForLine(Stream::kStdout, "^Please open the League of Legends client$", 30s))
      << orvik->Tail();
}

TEST_F(OrvikSmokeTest, FindsTheSimulatedClient) {
  std::string error;
  auto sim = SimProcess::Start({}, &error);
  ASSERT_TRUE(sim) << error;
  testutil::TempDir home;
  auto orvik = StartOrvik(OrvikEnvironment(sim.get(), home.path()), &error);
  ASSERT_TRUE(orvik) << error;
  // The proof is taken from the simulator's output, not orvik's: the line shows a request that
  // arrived and was answered with 200.
  EXPECT_TRUE(sim->process().WaitForLine(
      Stream::kStdout, "^sim: lcu GET /lol-summoner/v1/current-summoner 200$", 30s))
      << sim->process().Tail() << orvik->Tail();
}

}  // namespace
}  // namespace orvik::e2e
