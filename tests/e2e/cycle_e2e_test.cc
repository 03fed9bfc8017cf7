// The client cycle of the orvik program: each failing step is logged with its
// own message and the next pass starts over after a pause; the client closing
// ends the watcher and brings the notice back. (The harness checks that no run
// shows the API password.)
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

class CycleE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
  }

  // Starts the simulator with `args`, then orvik against it.
  void Start(std::vector<std::string> args = {}) {
    std::string error;
    sim_ = SimProcess::Start({std::move(args), ""}, &error);
    ASSERT_TRUE(sim_) << error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error);
    ASSERT_TRUE(orvik_) << error;
  }

  bool Logged(const std::string& pattern) {
    return orvik_->WaitForLine(Stream::kStderr, pattern, 30s).has_value();
  }

  testutil::TempDir home_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Process> orvik_;
};

constexpr char kStamp[] = "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

std::string LogLine(const std::string& message) { return kStamp + message; }

// A crashed client left a process behind, listed before the live client,
// whose port nothing answers: the live client is found at the first probe
// and the watcher runs against it.
TEST_F(CycleE2eTest, AClientProcessLeftBehindDoesNotHideTheLiveOne) {
  std::filesystem::create_directories(home_.Join("Documents/OrvikData"));
  ASSERT_TRUE(testutil::WriteFile(home_.Join("Documents/OrvikData/default.json"),
                                  R"({"GameEvents":{"evtCastSpell1":"[x]"}})"));
  std::string error;
  std::unique_ptr<LeftoverClient> leftover = LeftoverClient::Start(&error);
  ASSERT_TRUE(leftover) << error;
  ASSERT_NO_FATAL_FAILURE(Start());
  // The listing is in process-id order.
  if (leftover->pid() > sim_->pid()) GTEST_SKIP() << "process ids wrapped: the leftover is last";
  EXPECT_TRUE(Logged(LogLine("The client process on port " + std::to_string(leftover->port()) +
                             " does not answer; trying the next client process found$")))
      << orvik_->Tail();
  EXPECT_TRUE(Logged(LogLine("Summoner: 11111111-1111-1111-1111-111111111111$"))) << orvik_->Tail();
  EXPECT_TRUE(sim_->WaitUntilSubscribed(0, 30s)) << sim_->process().Tail();
}

TEST_F(CycleE2eTest, EachFailingStepIsLoggedAndThePassStartsOver) {
  struct Case {
    const char* ddragon_mode;
    std::string logged;
  };
  const Case cases[] = {
      {"down", LogLine("unable to get most recent datadragon version: Unable to get version list "
                       "from DataDragon: .+")},
      {"no-versions", LogLine("unable to get most recent datadragon version: No versions found$")},
      {"garbage", LogLine("unable to get most recent datadragon version: Unable to decode versions "
                          "from DataDragon response: .+")},
      {"bad-champions", LogLine("unable to get champion map by key: Unable to parse champion list "
                                "from GetChampionList response: .+")},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ddragon_mode);
    ASSERT_TRUE(sim_->Command(std::string("ddragon-mode ") + c.ddragon_mode));
    // A fresh orvik for each, so that the pause after a failing pass starts
    // at a second: the failure repeats, pass after pass.
    // The previous copy ends first: it holds the settings folder's lock.
    orvik_.reset();
    std::string error;
    orvik_ = StartOrvik(OrvikEnvironment(sim_.get(), home_.path()), &error);
    ASSERT_TRUE(orvik_) << error;
    EXPECT_TRUE(Logged(c.logged)) << orvik_->Tail();
    EXPECT_TRUE(Logged(c.logged)) << orvik_->Tail();
  }
  // Once the service answers again the pass goes on to the summoner.
  ASSERT_TRUE(sim_->Command("ddragon-mode normal"));
  EXPECT_TRUE(Logged(LogLine("Summoner: 11111111-1111-1111-1111-111111111111$"))) << orvik_->Tail();
}

TEST_F(CycleE2eTest, SummonerFailuresAreLoggedWithTheirMessages) {
  const std::string bad = home_.path() + "/bad-summoner.json";
  std::ofstream(bad) << R"({"internalName": 7, "puuid": "p"})";
  const std::string empty = home_.path() + "/empty-summoner.json";
  std::ofstream(empty) << R"({"errorCode": "RPC_ERROR", "httpStatus": 404})";

  Start({"--summoner=" + bad});
  EXPECT_TRUE(
      Logged(LogLine("unable to get current summoner: Error decoding Summoner object "
                     "from GetCurrentSummoner response: .+")))
      << orvik_->Tail();

  // An answer without a name or puuid is reported, and the pass goes on to
  // the editor's prompt.
  ASSERT_TRUE(sim_->Command("summoner " + empty));
  EXPECT_TRUE(Logged(LogLine("unable to get current summoner: empty$"))) << orvik_->Tail();
  EXPECT_TRUE(orvik_->WaitForLine(Stream::kStdout, "^No default settings detected", 30s))
      << orvik_->Tail();
}

TEST_F(CycleE2eTest, ClosedClientEndsTheWatcherAndTheNoticeComesBack) {
  Start();
  ASSERT_TRUE(orvik_->WaitForLine(Stream::kStdout, "^No default settings detected", 30s))
      << orvik_->Tail();
  orvik_->WriteLine("");
  ASSERT_TRUE(Logged(LogLine("No game started$"))) << orvik_->Tail();

  ASSERT_TRUE(sim_->Quit());
  EXPECT_TRUE(
      Logged(LogLine("Error in background thread: failed to wait for game start: Error "
                     "performing GetGameSession request: .+")))
      << orvik_->Tail();
  EXPECT_TRUE(Logged(LogLine("Background thread killed$"))) << orvik_->Tail();
  EXPECT_TRUE(
      orvik_->WaitForLine(Stream::kStdout, "^Please open the League of Legends client$", 30s))
      << orvik_->Tail();
}

// The TLS keys of the connection that carries the API password are never
// written out, whatever SSLKEYLOGFILE says.
TEST_F(CycleE2eTest, NoKeyLogFile) {
  std::string error;
  sim_ = SimProcess::Start({}, &error);
  ASSERT_TRUE(sim_) << error;
  Environment env = OrvikEnvironment(sim_.get(), home_.path());
  const std::string keys = home_.path() + "/tls-keys.log";
  env["SSLKEYLOGFILE"] = keys;
  orvik_ = StartOrvik(env, &error);
  ASSERT_TRUE(orvik_) << error;
  // Both services have been reached over TLS by then.
  ASSERT_TRUE(Logged(LogLine("Summoner: "))) << orvik_->Tail();
  EXPECT_FALSE(std::filesystem::exists(keys));
}

TEST_F(CycleE2eTest, UnreadableClientCertificateEndsTheProgramAtStartUp) {
  Environment env = OrvikEnvironment(nullptr, home_.path());
  env["ORVIK_CLIENT_CA"] = home_.path() + "/missing.pem";
  std::string error;
  std::unique_ptr<Process> orvik = StartOrvik(env, &error);
  ASSERT_TRUE(orvik) << error;
  std::optional<ExitStatus> status = orvik->Wait(30s);
  ASSERT_TRUE(status) << orvik->Tail();
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 1);
  EXPECT_THAT(orvik->Lines(Stream::kStderr),
              testing::ElementsAre(testing::ContainsRegex(
                  "unable to load the game client's CA certificate: .*missing.pem")));
  EXPECT_THAT(orvik->Lines(Stream::kStdout), testing::IsEmpty());
}

}  // namespace
}  // namespace orvik::e2e
