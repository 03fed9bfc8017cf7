/*
 * Runs a simulator inside the test process and talks to it over real HTTPS as a client would. A
 * test sets a state or an answer mode through the simulator's setters, sends requests with
 * cpp-httplib and then compares the answer with what the simulator reports about itself. Those
 * reports come from three places: its accessors, the lines it prints and the JSON lines it records
 * to a file. The fixture starts a fresh simulator for each test, so modes, counters and settings
 * don't carry over from one test to the next.
 */
#include "sim/simulator.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "sim/printed_lines_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::sim {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kTestdata = ORVIK_TESTDATA_DIR;
// Fixed rather than left to the simulator to choose, so that clients can log in with it and the
// output can be searched for it.
const std::string kPassword = "Y_L2o7ZRXvBekSDA6c8PEg";
const std::string kSettingsPath = "/lol-game-settings/v1/input-settings";

// Reads in binary mode because the result is compared byte for byte with bodies served verbatim. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Holds one running simulator together with the places it writes to: a record file in the test's
// own folder and a collector of printed lines. The helpers build clients for its ports and read
// both outputs back.
class SimulatorTest : public ::testing::Test {
 protected:
  // The ports stay 0, so each simulator listens on free ones and test processes can run side by
  // side. When the start fails, the fatal assertion keeps the test body from running with a null
  // sim_.
  void SetUp() override {
    record_path_ = dir_.Join("record.jsonl");
    SimulatorOptions options;
    options.testdata_dir = kTestdata;
    options.password = kPassword;
    options.record_path = record_path_;
    options.print = printed_.Sink();
    std::string error;
    sim_ = Simulator::Start(options, &error);
    ASSERT_TRUE(sim_) << error;
  }

  // Checks the server certificate against the test CA, so a request also fails when the TLS setup
  // is wrong. Keep-alive lets several requests of one client share a connection, which the
  // handshake counts and the Stop test rely on.
  std::unique_ptr<httplib::SSLClient> Client(int port) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path((kTestdata + "/certs/ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    return client;
  }

  // Every call builds a new client and so a new connection. Tests keep the returned client when
  // they want to reuse a connection, and call this again when they want a separate one.
  std::unique_ptr<httplib::SSLClient> Lcu(const std::string& password = kPassword) {
    auto client = Client(sim_->lcu_port());
    client->set_basic_auth("riot", password.c_str());
    return client;
  }

  // Reads the whole file anew on each call, so the last element is the newest line at that moment.
  // A line that is not valid JSON makes the parse throw, which fails the test.
  std::vector<Json> Record() {
    std::vector<Json> lines;
    std::istringstream in(ReadAll(record_path_));
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  std::vector<std::string> Printed() const { return printed_.Lines(); }

  // A folder of the test's own: a fixed name under /tmp is another user's
  // (or another run's) file, which this one cannot write.
  testutil::TempDir dir_{"orvik-sim-test"};
  std::string record_path_;
  PrintedLines printed_;
  // Declared last and therefore destroyed first: the simulator stops before the line collector and
  // the folder it writes to go away.
  std::unique_ptr<Simulator> sim_;
};

TEST_F(SimulatorTest, LocalApiRequiresTheClientsBasicAuthorization) {
  struct Case {
    const char* name;
    std::optional<std::string> password;  // nothing: no Authorization header
    int status;
    const char* auth;
  };
  const Case cases[] = {
      {"right", kPassword, 200, "ok"},
      {"wrong", "not-it", 401, "wrong"},
      {"other user name", std::nullopt, 401, "wrong"},
      {"none", std::nullopt, 401, "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Client(sim_->lcu_port());
    if (c.password) client->set_basic_auth("riot", c.password->c_str());
    // This case has no password in the table, so the branch above sets no header. Here it sends
    // the right password under another user name, which must count as "wrong" and not as
    // "missing".
    if (std::string(c.name) == "other user name")
      client->set_basic_auth("admin", kPassword.c_str());
    auto response = client->Get("/lol-summoner/v1/current-summoner");
    ASSERT_TRUE(response) << httplib::to_string(response.error());
    EXPECT_EQ(response->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(response->body, ReadAll(kTestdata + "/lcu/current-summoner.json"));
    } else {
      // A refusal has to come without a body, unlike the 404 answers, which carry a JSON error.
      EXPECT_EQ(response->body, "");
    }
    EXPECT_EQ(sim_->Requests().back().auth, c.auth);
  }
  // Checked after all the cases, so the output covers requests that carried the right password,
  // accepted and refused alike.
  for (const std::string& line : Printed()) EXPECT_THAT(line, Not(HasSubstr(kPassword)));
  EXPECT_THAT(ReadAll(record_path_), Not(HasSubstr(kPassword)));
  EXPECT_THAT(Printed(), ::testing::Contains("lcu GET /lol-summoner/v1/current-summoner 401"));
}

TEST_F(SimulatorTest, SessionFollowsThePhase) {
  auto lcu = Lcu();
  auto none = lcu->Get("/lol-gameflow/v1/session");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(Json::parse(none->body)["message"], "No active delegate");

  sim_->SetPhase("ChampSelect");
  auto select = lcu->Get("/lol-gameflow/v1/session");
  ASSERT_TRUE(select);
  EXPECT_EQ(select->status, 200);
  EXPECT_EQ(Json::parse(select->body)["phase"], "ChampSelect");

  sim_->StartGame(103);
  auto game = lcu->Get("/lol-gameflow/v1/session");
  ASSERT_TRUE(game);
  Json session = Json::parse(game->body);
  EXPECT_EQ(session["phase"], "InProgress");
  // Index 0 is the current player's selection, because the fixture leaves player_index at its
  // default.
  EXPECT_EQ(session["gameData"]["playerChampionSelections"][0]["championId"], 103);
  EXPECT_EQ(session, sim_->Session());

  auto unknown = lcu->Get("/lol-gameflow/v1/nothing-here");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(Json::parse(unknown->body)["message"], "Invalid URI format");
}

// Champion select answers only in the ChampSelect phase; otherwise 404 with
// the client's "No active delegate".
TEST_F(SimulatorTest, ChampSelectFollowsThePhase) {
  auto lcu = Lcu();
  const char* path = "/lol-champ-select/v1/session";
  auto outside = lcu->Get(path);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->status, 404);
  EXPECT_EQ(Json::parse(outside->body)["message"], "No active delegate");

  sim_->SetPhase("ChampSelect");
  auto draft = lcu->Get(path);
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->status, 200);
  // Champion id 0 stands for nothing picked, which is how a draft entered by phase alone begins.
  EXPECT_EQ(Json::parse(draft->body)["myTeam"][kPlayerCell]["championId"], 0);

  ChampSelectState aram;
  aram.kind = ChampSelectKind::kAram;
  aram.champion_id = 20;
  sim_->SetChampSelect(aram);
  auto rolled = lcu->Get(path);
  ASSERT_TRUE(rolled);
  EXPECT_EQ(Json::parse(rolled->body)["myTeam"][kPlayerCell]["championId"], 20);

  // A launching game has already left the ChampSelect phase, so champion select answers 404 while
  // the gameflow session goes on with GameStart.
  sim_->StartGame(20, "GameStart");
  auto launching = lcu->Get(path);
  ASSERT_TRUE(launching);
  EXPECT_EQ(launching->status, 404);
  EXPECT_EQ(sim_->Session()["phase"], "GameStart");
  // Back to champion select by phase: a fresh draft, nothing picked.
  sim_->SetPhase("ChampSelect");
  EXPECT_EQ(sim_->ChampSelect().champion_id, 0);
  EXPECT_EQ(sim_->ChampSelect().kind, ChampSelectKind::kDraft);
}

// A slow settings service answers the PATCH late, then takes it.
// Failed reads of the gameflow session: the next n fail as asked, then the
// session is served again; each failure is recorded with its kind.
TEST_F(SimulatorTest, ReadFaultsFailTheNextReadsOfTheSession) {
  struct Case {
    ReadFault fault;
    int status;  // 0: no answer
    // Whether the answer's body parses as JSON; not looked at when there is no answer.
    bool decodes;
  };
  const Case cases[] = {{ReadFault::kServerError, 500, true},
                        {ReadFault::kGarbage, 200, false},
                        {ReadFault::kClose, 0, false},
                        {ReadFault::kStall, 0, false},
                        {ReadFault::kNoSession, 404, true}};
  sim_->StartGame(103);
  for (const Case& c : cases) {
    SCOPED_TRACE(ReadFaultName(c.fault));
    // The short stall replaces the default of 35 seconds, which the test would otherwise wait out
    // for each stalled read.
    sim_->SetReadFault(2, c.fault, std::chrono::milliseconds(50));
    for (int i = 0; i < 2; ++i) {
      // A new client for each read, so that no read depends on a connection that an earlier fault
      // closed.
      auto lcu = Lcu();
      auto failed = lcu->Get("/lol-gameflow/v1/session");
      if (c.status == 0) {
        EXPECT_FALSE(failed);
        continue;
      }
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->status, c.status);
      // With exceptions turned off, the parser returns a discarded value for text that is not
      // JSON. The garbage answer must be discarded, and both error bodies must not.
      EXPECT_EQ(Json::parse(failed->body, nullptr, false).is_discarded(), !c.decodes);
    }
    const Json last = Record().back();
    EXPECT_EQ(last["path"], "/lol-gameflow/v1/session");
    EXPECT_EQ(last["status"], c.status);
    // The two faults are used up by now, so this third read must get the running game again, also
    // after kNoSession, which hides the game without ending it.
    auto lcu = Lcu();
    auto served = lcu->Get("/lol-gameflow/v1/session");
    ASSERT_TRUE(served);
    EXPECT_EQ(Json::parse(served->body)["phase"], "InProgress");
  }
  EXPECT_THAT(Printed(), ::testing::Contains("lcu GET /lol-gameflow/v1/session 500 (fault 500)"));
}

// What a restarted client goes on from: the game and its id, the settings.
TEST_F(SimulatorTest, StateCarriesTheGameAcrossARestart) {
  // The mode is set first so that the game entered next has it. Champion select then assigns the
  // game id, and StartGame keeps that id, so the saved state holds a game that went through both
  // phases.
  sim_->SetGameMode(FindGameMode("arena"));
  sim_->SetPhase("ChampSelect");
  sim_->StartGame(86);
  sim_->SetInputSetting("GameEvents", "evtCastSpell1", "[k]");
  const Json state = sim_->State();
  const Json session = sim_->Session();

  // No password, ports or record file are given: these are options of the new simulator and not
  // taken from the resumed state. It runs beside the fixture's one, on free ports of its own.
  SimulatorOptions options;
  options.testdata_dir = kTestdata;
  options.resume = state;
  std::string error;
  std::unique_ptr<Simulator> restarted = Simulator::Start(options, &error);
  ASSERT_TRUE(restarted) << error;
  EXPECT_EQ(restarted->Session(), session);
  EXPECT_EQ(restarted->InputSettings()["GameEvents"]["evtCastSpell1"], "[k]");
  // Leaving the game forgets its id, and entering champion select assigns the next one. If the
  // saved game had id N, this one must have N + 1, which shows that the id counter was carried
  // over too.
  restarted->SetPhase("None");
  restarted->SetPhase("ChampSelect");
  EXPECT_EQ(restarted->Session()["gameData"]["gameId"],
            session["gameData"]["gameId"].get<int64_t>() + 1);

  // A state with only a phase is refused as a whole: Start returns null and sets the error, rather
  // than filling in the rest with defaults.
  options.resume = Json{{"phase", "InProgress"}};
  EXPECT_FALSE(Simulator::Start(options, &error));
  EXPECT_THAT(error, HasSubstr("not a simulator state"));
}

TEST_F(SimulatorTest, ReadyFlagAndSaves) {
  auto lcu = Lcu();
  const struct {
    ReadyMode mode;
    int status;
    std::string body;
  } cases[] = {{ReadyMode::kTrue, 200, "true"},
               {ReadyMode::kFalse, 200, "false"},
               {ReadyMode::kMissing, 404, ""}};
  // The body is compared only for status 200, so the empty string in the kMissing row is not an
  // expectation.
  for (const auto& c : cases) {
    sim_->SetReadyMode(c.mode);
    auto ready = lcu->Get("/lol-game-settings/v1/ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(ready->body, c.body);
    }
  }

  auto saved = lcu->Post("/lol-game-settings/v1/save");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 204);
  sim_->SetRefuseSaves(true);
  auto refused = lcu->Post("/lol-game-settings/v1/save");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 500);
  // Still 1 after two posts, since only the save answered with 204 counts. The unauthorized post
  // below must not count either.
  EXPECT_EQ(sim_->Saves(), 1);
  EXPECT_EQ(Lcu("wrong")->Post("/lol-game-settings/v1/save")->status, 401);
  EXPECT_EQ(sim_->Saves(), 1);
}

TEST_F(SimulatorTest, PatchDelay) {
  sim_->SetPatchDelay(std::chrono::milliseconds(300));
  auto lcu = Lcu();
  const auto start = std::chrono::steady_clock::now();
  auto patched =
      lcu->Patch(kSettingsPath, R"({"GameEvents":{"evtCastSpell1":"[j]"}})", "application/json");
  ASSERT_TRUE(patched);
  EXPECT_EQ(patched->status, 200);
  // Only a lower bound is checked: a slow machine can make the answer later, but never earlier
  // than the delay.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[j]");
}

TEST_F(SimulatorTest, PatchModes) {
  const Json original = sim_->InputSettings();
  const std::string body =
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtNew":true},"Extra":{"a":1}})";
  Json patched = original;
  patched["GameEvents"]["evtCastSpell1"] = "[q]";
  patched["GameEvents"]["evtNew"] = true;
  patched["Extra"]["a"] = 1;

  struct Case {
    PatchMode mode;
    int status;  // 0: no answer
    // Whether the settings change, which is independent of the answer: kIgnore answers 200 without
    // merging, and kLostAnswer merges without answering.
    bool applied;
    bool body_is_settings;
  };
  const Case cases[] = {
      {PatchMode::kNormal, 200, true, true},          {PatchMode::kRefuse, 500, false, false},
      {PatchMode::kIgnore, 200, false, true},         {PatchMode::kNoContent, 204, true, false},
      {PatchMode::kCloseConnection, 0, false, false}, {PatchMode::kLostAnswer, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PatchModeName(c.mode));
    // Undo the change of an earlier case, so that applying shows.
    sim_->SetInputSetting("GameEvents", "evtCastSpell1", original["GameEvents"]["evtCastSpell1"]);
    sim_->SetPatchMode(c.mode);
    // Taken after the reset and compared in place of the original, because evtNew and Extra stay
    // in the settings once the first case has merged them.
    const Json before = sim_->InputSettings();
    auto response = Lcu()->Patch(kSettingsPath, body, "application/json");
    if (c.status == 0) {
      EXPECT_FALSE(response) << "answered " << response->status;
    } else {
      ASSERT_TRUE(response) << httplib::to_string(response.error());
      EXPECT_EQ(response->status, c.status);
      if (c.body_is_settings) {
        // Holds for both modes that return settings: kNormal sends the merged ones and kIgnore the
        // unchanged ones, and in either case these are the current settings.
        EXPECT_EQ(Json::parse(response->body), sim_->InputSettings());
      }
      if (c.status == 204) {
        EXPECT_EQ(response->body, "");
      }
    }
    Json after = sim_->InputSettings();
    if (c.applied) {
      // The only key reset between cases, so it is the one that shows a merge happened in this
      // case and not in an earlier one.
      EXPECT_EQ(after["GameEvents"]["evtCastSpell1"], "[q]");
      EXPECT_EQ(after["Extra"]["a"], 1);
      EXPECT_EQ(after["HUDEvents"], original["HUDEvents"]) << "other sections stay";
    } else {
      EXPECT_EQ(after, before);
    }
    RequestRecord last = sim_->Requests().back();
    EXPECT_EQ(last.method, "PATCH");
    EXPECT_EQ(last.status, c.status);
    EXPECT_EQ(last.body, body);
    // The record tells a PATCH that went in unanswered from one that did not.
    EXPECT_EQ(Record().back().value("merged", false), c.applied && c.status == 0);
  }
}

TEST_F(SimulatorTest, SettingsReadFaultsAndSlowSaves) {
  auto lcu = Lcu();
  sim_->SetSettingsReadFaults(2);
  for (int i = 0; i < 2; ++i) {
    auto failed = lcu->Get(kSettingsPath);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_EQ(Record().back().value("fault", ""), "settings-read");
  }
  auto read = lcu->Get(kSettingsPath);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->status, 200);
  EXPECT_EQ(Json::parse(read->body), sim_->InputSettings());
  // Carried across a restart, like the other answer modes.
  sim_->SetSettingsReadFaults(1);
  sim_->SetSaveDelay(std::chrono::milliseconds(300));
  // Counts the reads still to fail, so it is 1 here: the two faults set earlier were used up by
  // the loop.
  EXPECT_EQ(sim_->State()["settings_read_faults"], 1);
  EXPECT_EQ(sim_->State()["save_delay_ms"], 300);

  const auto start = std::chrono::steady_clock::now();
  auto saved = lcu->Post("/lol-game-settings/v1/save");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 204);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(sim_->Saves(), 1);
  // Every request names the phase it came in.
  sim_->SetPhase("InProgress");
  // The fault set above is still pending, as only a save came in between, so this read is answered
  // with 500. Any answer will do, since only the recorded phase matters here.
  ASSERT_TRUE(lcu->Get(kSettingsPath));
  EXPECT_EQ(Record().back().value("phase", ""), "InProgress");
}

TEST_F(SimulatorTest, PatchThatIsNotAnObjectOfSectionsIsRejected) {
  const Json original = sim_->InputSettings();
  // In turn: JSON null, an array, a section that is not an object, JSON cut short and an empty
  // body. The settings are compared once after the loop, so none of the five may have changed
  // them.
  for (const char* body : {"null", "[]", R"({"GameEvents":5})", "{", ""}) {
    SCOPED_TRACE(body);
    auto response = Lcu()->Patch(kSettingsPath, body, "application/json");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
  }
  EXPECT_EQ(sim_->InputSettings(), original);

  // A null section changes nothing but is no error.
  auto response = Lcu()->Patch(kSettingsPath, R"({"GameEvents":null})", "application/json");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(sim_->InputSettings(), original);
}

TEST_F(SimulatorTest, RecordsRequestsAndCountsHandshakesPerConnection) {
  auto first = Lcu();
  ASSERT_TRUE(first->Get(kSettingsPath));
  ASSERT_TRUE(first->Get(kSettingsPath));
  ASSERT_TRUE(first->Patch(kSettingsPath, R"({"Swarm":{"x":"y"}})", "application/json"));
  // Three requests, one handshake: the client must be kept in a variable, as a new one for each
  // request would handshake each time.
  EXPECT_EQ(sim_->LcuHandshakes(), 1) << "one connection, kept alive";
  auto second = Lcu();
  ASSERT_TRUE(second->Get(kSettingsPath));
  EXPECT_EQ(sim_->LcuHandshakes(), 2);
  EXPECT_EQ(sim_->LcuConnections(), 2);
  EXPECT_EQ(sim_->DataDragonHandshakes(), 0);

  sim_->Note("phase Lobby");
  std::vector<Json> record = Record();
  std::vector<Json> requests;
  int handshakes = 0;
  // The file mixes requests, handshakes and commands in one sequence, so requests are picked out
  // before they are indexed: 0 to 2 come from the first client and 3 from the second.
  for (const Json& line : record) {
    if (line["event"] == "request") requests.push_back(line);
    if (line["event"] == "handshake") ++handshakes;
  }
  EXPECT_EQ(handshakes, 2);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2]["method"], "PATCH");
  EXPECT_EQ(requests[2]["body"], R"({"Swarm":{"x":"y"}})");
  EXPECT_EQ(requests[2]["status"], 200);
  // The count at the time of the request, not the final one: 1 for the first client's PATCH, then
  // 2 once the second client has connected.
  EXPECT_EQ(requests[2]["handshakes"], 1);
  EXPECT_EQ(requests[3]["handshakes"], 2);
  EXPECT_FALSE(requests[0].contains("body"));
  // Compares the whole object, so a command line may carry no fields besides these two.
  EXPECT_EQ(record.back(), (Json{{"event", "command"}, {"line", "phase Lobby"}}));
  EXPECT_THAT(Printed(), ::testing::Contains("lcu PATCH /lol-game-settings/v1/input-settings 200 "
                                             "(1 changed: Swarm.x <none> -> y)"));
}

TEST_F(SimulatorTest, DataDragonModes) {
  const std::string versions = ReadAll(kTestdata + "/ddragon/versions.json");
  const std::string champions = ReadAll(kTestdata + "/ddragon/champion.json");
  // The list starts with the newest version. The catalogue path has to name a listed version, or
  // the answer would be 404 in every mode.
  const std::string newest = Json::parse(versions)[0];
  const std::string champion_path = "/cdn/" + newest + "/data/en_US/champion.json";
  struct Case {
    DataDragonMode mode;
    // An empty string means something else than nothing: the service answers 200, but with a body
    // that is not JSON.
    std::optional<std::string> versions_body;  // nothing: no answer
    std::optional<std::string> champions_body;
  };
  const Case cases[] = {
      {DataDragonMode::kNormal, versions, champions},
      {DataDragonMode::kDown, std::nullopt, std::nullopt},
      {DataDragonMode::kNoVersions, "[]", champions},
      {DataDragonMode::kGarbage, "", champions},  // "": not JSON
      {DataDragonMode::kBadChampions, versions, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DataDragonModeName(c.mode));
    sim_->SetDataDragonMode(c.mode);
    auto client = Client(sim_->ddragon_port());
    for (auto [path, expected] : {std::pair{std::string("/api/versions.json"), c.versions_body},
                                  std::pair{champion_path, c.champions_body}}) {
      auto response = client->Get(path);
      if (!expected) {
        EXPECT_FALSE(response);
        continue;
      }
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
      if (expected->empty()) {
        EXPECT_TRUE(Json::parse(response->body, nullptr, false).is_discarded());
      } else {
        EXPECT_EQ(response->body, *expected);
      }
    }
  }
  // The last case left the service in kBadChampions. Back in normal mode, the 404 can only come
  // from the version, which is not in the list.
  sim_->SetDataDragonMode(DataDragonMode::kNormal);
  auto unknown = Client(sim_->ddragon_port())->Get("/cdn/0.0.0/data/en_US/champion.json");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 404);
}

TEST_F(SimulatorTest, StopClosesIdleKeptAliveConnections) {
  auto client = Lcu();
  ASSERT_TRUE(client->Get(kSettingsPath));
  // The connection stays open on both sides; Stop must not wait for the
  // keep-alive time-out of a minute.
  sim_->Stop();
  // The request finds neither its old connection nor a listening server. The fixture stops the
  // simulator once more when it is destroyed, which Stop allows.
  EXPECT_FALSE(client->Get(kSettingsPath));
}

}  // namespace
}  // namespace orvik::sim
