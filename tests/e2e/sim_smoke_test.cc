// The simulator as a program: how the program under test finds it, its
// authorization, its record, and how a test drives it.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A failed start is only a non-fatal EXPECT here and still returns null, so each caller must
// ASSERT the pointer before using it.
std::unique_ptr<SimProcess> StartSim(SimOptions options = {}) {
  std::string error;
  auto sim = SimProcess::Start(options, &error);
  EXPECT_TRUE(sim) << error;
  return sim;
}

// Each call builds a new client with its own connection, verified against the test CA. The
// password is a parameter rather than taken from `sim`, so that a test can also send a wrong one.
std::unique_ptr<httplib::SSLClient> Lcu(const SimProcess& sim, const std::string& password) {
  auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", sim.lcu_port());
  client->set_ca_cert_path(TestCaPath().c_str());
  client->enable_server_certificate_verification(true);
  client->set_basic_auth("riot", password.c_str());
  return client;
}

TEST(SimSmokeTest, CommandLineCarriesTheRealPortAndPassword) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  std::string cmdline = testutil::ReadFile("/proc/" + std::to_string(sim->pid()) + "/cmdline");
  // The kernel ends each argument in this file with a NUL byte. With spaces instead, neighbouring
  // arguments match as one string, and the space expected after the password proves that it ends
  // there and is not just a prefix of a longer one.
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_THAT(cmdline, HasSubstr("LeagueClientUx --app-port=" + std::to_string(sim->lcu_port()) +
                                 " --remoting-auth-token=" + sim->password() + " "));
  EXPECT_EQ(sim->password().size(), 22u);
  EXPECT_TRUE(OtherSimulatedClients().empty()) << "the test's own simulator is not counted";

  // The password given is the one in force.
  auto response = Lcu(*sim, sim->password())->Get("/lol-summoner/v1/current-summoner");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST(SimSmokeTest, AuthorizationAndRecord) {
  auto sim = StartSim({{"--summoner=legacy"}, "Passw0rd_with-22-chars"});
  ASSERT_TRUE(sim);
  auto right = Lcu(*sim, sim->password())->Get("/lol-summoner/v1/current-summoner");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  EXPECT_THAT(right->body, HasSubstr("\"internalName\": \"咸鱼养殖塘\""));
  auto wrong = Lcu(*sim, "not-the-password")->Get("/lol-summoner/v1/current-summoner");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);

  // The 401 can reach the test before the simulator has logged the request, so the record is read
  // only once the line for the last request has been printed.
  ASSERT_TRUE(sim->process().WaitForLine(
      Stream::kStdout, "^sim: lcu GET /lol-summoner/v1/current-summoner 401$", 10s));
  std::vector<nlohmann::json> requests = sim->Requests("lcu");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["status"], 200);
  EXPECT_EQ(requests[0]["auth"], "ok");
  EXPECT_EQ(requests[1]["status"], 401);
  EXPECT_EQ(requests[1]["auth"], "wrong");
  // The second Lcu() call opened a connection of its own, hence a second TLS handshake.
  EXPECT_EQ(requests[1]["handshakes"], 2);

  // Quitting first makes the scan below cover the shutdown output as well.
  ASSERT_EQ(sim->Quit(), ExitStatus::Code(0));
  for (const std::string& line : sim->process().Lines(Stream::kStdout)) {
    EXPECT_THAT(line, Not(HasSubstr(sim->password())));
  }
}

TEST(SimSmokeTest, DrivenThroughItsInput) {
  auto sim = StartSim();
  ASSERT_TRUE(sim);
  auto lcu = Lcu(*sim, sim->password());
  auto none = lcu->Get("/lol-gameflow/v1/session");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);

  ASSERT_TRUE(sim->Command("phase ChampSelect"));
  // The extra spaces are deliberate: the record checked below must hold the command as "game 103".
  ASSERT_TRUE(sim->Command("game   103"));
  auto game = lcu->Get("/lol-gameflow/v1/session");
  ASSERT_TRUE(game);
  nlohmann::json session = nlohmann::json::parse(game->body);
  EXPECT_EQ(session["phase"], "InProgress");
  EXPECT_EQ(session["gameData"]["playerChampionSelections"][0]["championId"], 103);

  std::string error;
  // A rejected command leaves the simulator running, with its error line in `error`; "end 0" still
  // works afterwards.
  EXPECT_FALSE(sim->Command("game Ahri", &error));
  EXPECT_THAT(error, HasSubstr("sim: error: champion id must be an integer"));
  // This command leads to "phase None" without the test sending it. Command() vouches only for
  // "end 0" itself, so the follow-up needs its own wait before the record is read.
  ASSERT_TRUE(sim->Command("end 0"));
  ASSERT_TRUE(sim->process().WaitForLine(Stream::kStdout, "^sim: phase None$", 10s));

  std::vector<nlohmann::json> record = sim->Record();
  std::vector<std::string> commands;
  for (const auto& line : record) {
    if (line["event"] == "command") commands.push_back(line["line"]);
  }
  // The match is exact in order and number: the rejected "game Ahri" must be absent, and the
  // simulator's own "phase None" must be present.
  EXPECT_THAT(commands,
              ::testing::ElementsAre("phase ChampSelect", "game 103", "end 0", "phase None"));
  EXPECT_EQ(sim->Quit(), ExitStatus::Code(0));
}

TEST(SimSmokeTest, ScriptAndSignals) {
  testutil::TempDir dir;
  // A script runs first; a bad line in it stops the simulator.
  ASSERT_TRUE(testutil::WriteFile(dir.Join("ok.txt"),
                                  "# demo\nphase Lobby\nsleep 1\n\nphase ChampSelect\n"));
  // The valid line after the bad one shows whether the script really stops there.
  ASSERT_TRUE(
      testutil::WriteFile(dir.Join("bad.txt"), "phase Lobby\nfly away\nphase ChampSelect\n"));

  auto ok = StartSim({{"--script=" + dir.Join("ok.txt")}, ""});
  ASSERT_TRUE(ok);
  ASSERT_TRUE(ok->process().WaitForLine(Stream::kStdout, "^sim: phase ChampSelect$", 10s));
  // Standard input is still read after the script.
  ASSERT_TRUE(ok->Command("phase Lobby"));
  // Exit code 0, rather than death by the signal, together with the final "sim: stopped" line
  // shows that SIGTERM leads to an orderly shutdown.
  ASSERT_TRUE(ok->process().Signal(SIGTERM));
  EXPECT_EQ(ok->process().Wait(10s), ExitStatus::Code(0));
  EXPECT_EQ(ok->process().Lines(Stream::kStdout).back(), "sim: stopped");

  auto bad = StartSim({{"--script=" + dir.Join("bad.txt")}, ""});
  // Start() succeeds even with the bad script, because the simulator serves before the script
  // stops it; the failure shows only in the exit status.
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->process().Wait(10s), ExitStatus::Code(2));
  // Taken after the exit, when nothing more can be printed; otherwise the missing "phase
  // ChampSelect" line could merely be late.
  std::vector<std::string> lines = bad->process().Lines(Stream::kStdout);
  EXPECT_THAT(lines,
              ::testing::Contains("sim: error: unknown command or wrong arguments: fly away"));
  EXPECT_THAT(lines, Not(::testing::Contains("sim: phase ChampSelect")));
}

}  // namespace
}  // namespace orvik::e2e
