// The watcher against the simulated game client: real HTTPS to an
// in-process client, a settings store in a temporary directory, and an
// injected pause through which each test drives the client's timeline
// (a game starts, the pick shows, the game ends, the client closes).
#include "background/background.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aftergame/keep.h"
#include "aftergame/kept.h"
#include "background/fake_event_stream_for_test.h"
#include "background/simulated_client_for_test.h"
#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "groups/groups.h"
#include "journal/journal.h"
#include "json/value.h"
#include "opsys/opsys.h"
#include "plog/log_capture_for_test.h"
#include "sim/modes.h"
#include "sim/simulator.h"
#include "testutil/temp_dir.h"

namespace orvik::background {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr char kSessionPath[] = "/lol-gameflow/v1/session";
constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";
constexpr char kFetchFailed[] = "Error performing GetGameSession request: ";
// The simulated client answers at once; the program's 900 ms per early
// request is no bound for it on a loaded machine (sanitizer runs beside a
// build), so the tests allow more.
constexpr std::chrono::milliseconds kEarlyRequestTimeoutHere{30'000};

// Settings documents as the store holds them (canonical encoding). Each
// changes a binding of the simulator's starting settings, so a patch takes.
constexpr char kAhriDocument[] = R"({"GameEvents":{"evtCastSpell1":"[z]"}})";
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";

// Ahri and Wukong have stored documents in some tests; Nunu & Willump never.
constexpr int kAhri = 103;
constexpr char kNoGameLine[] = "No game started";
constexpr int kNunu = 20;
// The report after a game of Ahri in which the player put W on Alt+E.
constexpr char kRebindReport[] =
    "Settings changed during the game with Ahri. Type \"/keep\" to save these settings for Ahri "
    "(\"/keep default\" saves them as your default):\n"
    "CastSpell2: [s] -> [Alt][e]\n"
    "\n";

datadragon::models::Champion MakeChampion(const std::string& key, const std::string& name) {
  datadragon::models::Champion champion;
  champion.Key = key;
  champion.Name = name;
  return champion;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_.ok());

    StartSimulator("current");

    ASSERT_FALSE(home_.path().empty());
    shown_path_ = std::tmpfile();
    ASSERT_NE(shown_path_, nullptr);
    settingsdb::Environment env;
    env.getenv = [](const char*) { return std::optional<std::string>(); };
    env.home_directory = [this]() -> Result<std::string> { return home_.path(); };
    env.out = shown_path_;
    auto db = settingsdb::NewSettingsDB(opsys::Linux(), env);
    ASSERT_TRUE(db) << db.error().message();
    db_ = *db;

    champions_ = {{"103", MakeChampion("103", "Ahri")},
                  {"20", MakeChampion("20", "Nunu & Willump")},
                  {"62", MakeChampion("62", "Wukong")}};
  }

  void TearDown() override {
    if (sim_) sim_->Stop();
    if (shown_path_ != nullptr) std::fclose(shown_path_);
  }

  // `summoner`: "current" (known by puuid only) or "legacy" (with an
  // internal name). The player is the third of the champion selections, so
  // a match on the first one would pick another player's champion.
  void StartSimulator(const std::string& summoner) {
    if (sim_) sim_->Stop();
    sim::SimulatorOptions options;
    options.testdata_dir = ORVIK_TESTDATA_DIR;
    options.summoner = summoner;
    options.player_index = 2;
    options.print = [](const std::string&) {};
    std::string error;
    sim_ = sim::Simulator::Start(options, &error);
    ASSERT_NE(sim_, nullptr) << error;

    client_ = ClientOf(*sim_, [this](std::chrono::seconds duration) { Sleep(duration); });
    Result<summoner::Summoner> current = client_->GetCurrentSummoner();
    ASSERT_TRUE(current) << current.error().message();
    summoner_ = *current;
  }

  // Every pause of the watcher and of the patch attempts comes here: it is
  // recorded, then the test's script runs with the pause's number (from 1).
  void Sleep(std::chrono::seconds duration) {
    sleeps_.push_back(duration.count());
    now_ += duration;
    if (sleeps_.size() > 500) {
      // A runaway loop: close the client so that the watcher fails.
      ADD_FAILURE() << "too many pauses";
      sim_->Stop();
      return;
    }
    if (on_sleep_) on_sleep_(static_cast<int>(sleeps_.size()), duration);
  }

  // A watcher that polls, on the test's clock; after a game it reports to
  // `out` and keeps what changed in `kept`.
  Background WatcherWithSleep(std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
                              std::FILE* out = stdout,
                              std::shared_ptr<const groups::Groups> groups = nullptr) {
    return Background(
        *client_, *db_, summoner_, champions_,
        [this](std::chrono::seconds duration) { Sleep(duration); }, std::move(kept), out, nullptr,
        nullptr, kEarlyRequestTimeoutHere, nullptr, std::move(groups));
  }

  // A watcher that follows the event stream (the streams of script_, opened
  // or refused as refusals_ says), on the test's clock.
  Background StreamWatcher(std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
                           std::FILE* out = stdout) {
    script_->pass = [this](std::chrono::milliseconds duration) { now_ += duration; };
    return Background(
        *client_, *db_, summoner_, champions_,
        [this](std::chrono::seconds duration) { Sleep(duration); }, std::move(kept), out,
        [this]() -> Result<std::unique_ptr<lolclient::EventStream>> {
          attempts_.push_back(
              std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count());
          if (!refusals_.empty()) {
            std::optional<std::string> cause = refusals_.front();
            refusals_.pop_front();
            if (cause) return Error(*cause);
          }
          return std::unique_ptr<lolclient::EventStream>(new FakeEventStream(script_));
        },
        [this] { return now_; }, kEarlyRequestTimeoutHere);
  }
  // Queues a change of the simulated client for the stream: `change` runs
  // when the watcher reads the stream that far, and the stream then pushes
  // what `push` makes of the client (nothing: the change is not pushed).
  void Then(std::function<void()> change,
            std::function<std::optional<lolclient::SessionEvent>()> push) {
    script_->items.push_back([change, push]() -> Result<std::optional<lolclient::SessionEvent>> {
      change();
      return push ? push() : std::nullopt;
    });
  }
  std::optional<lolclient::SessionEvent> Gameflow() { return GameflowEvent(*sim_); }
  std::optional<lolclient::SessionEvent> ChampSelect() { return ChampSelectEvent(*sim_); }
  std::vector<std::string> StreamLines() {
    std::vector<std::string> lines;
    for (const std::string& line : log_.Messages()) {
      if (line.find("event stream") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  void Store(const std::string& name, const std::string& document) {
    auto decoded = gamesettings::DecodeGameSettings(document, json::Mode::kWholeText);
    ASSERT_TRUE(decoded) << decoded.error().message();
    ASSERT_TRUE(db_->PutSettings(name, *decoded));
  }
  // The client's whole settings with one binding changed, as a set captured
  // from the client is stored: a client holding it reads back equal to it.
  std::string FullDocument(const std::string& binding) {
    sim::Json settings = sim_->InputSettings();
    settings["GameEvents"]["evtCastSpell1"] = binding;
    auto decoded = gamesettings::DecodeGameSettings(settings.dump(), json::Mode::kWholeText);
    EXPECT_TRUE(decoded && decoded->has_value());
    auto encoded = gamesettings::EncodeGameSettings(*decoded);
    EXPECT_TRUE(encoded);
    return encoded ? *encoded : std::string();
  }
  std::string StoredBytes(const std::string& file) {
    return testutil::ReadFile(db_->path() + "/" + file);
  }

  // A game of Ahri in progress whose set (stored with the default) an
  // earlier run of the program put in and recorded in the journal file at
  // `path`, as that run leaves it when it is closed; or, without
  // `readBackRecorded`, when it ended between the PATCH and the record of
  // its read-back.
  void GameStartedByAnEarlierRun(const std::string& path, bool readBackRecorded = true,
                                 const std::string& clientUrl = "") {
    Store("ahri", FullDocument("[z]"));
    Store("default", FullDocument("[x]"));
    sim_->StartGame(kAhri);
    const std::int64_t gameId = sim_->Session()["gameData"]["gameId"].get<std::int64_t>();
    sim_->SetInputSetting("GameEvents", "evtCastSpell1", "[z]");
    Result<std::optional<gamesettings::GameSettings>> held = client_->GetGameSettings();
    ASSERT_TRUE(held) << held.error().message();
    std::optional<std::optional<gamesettings::GameSettings>> readBack;
    if (readBackRecorded) readBack = *held;
    journal::Entry entry;
    entry.gameId = gameId;
    entry.stage = journal::Moment::kRunning;
    entry.champion = "Ahri";
    entry.set = "Ahri";
    entry.readBack = std::move(readBack);
    entry.client = clientUrl;
    journal::Journal::Open(path).Record(std::move(entry));
  }

  // The watcher's own lines, leaving out the debug lines of the session
  // record and of the patch attempts.
  std::vector<std::string> WatcherLines() {
    static const char* const kOwn[] = {"No game started",
                                       "Failed to get current champion",
                                       "Game started.",
                                       "Champion settings applied",
                                       "No champion-specific settings",
                                       "Game finished",
                                       "Champion locked in",
                                       "Game launching",
                                       "Applied ",
                                       "Unable to apply",
                                       "The game does not name",
                                       "unable to get current summoner",
                                       "Default settings put back",
                                       "Unable to put the default",
                                       "Unable to save settings",
                                       "Unable to read your settings"};
    std::vector<std::string> own;
    for (const std::string& line : log_.Messages()) {
      for (const char* prefix : kOwn) {
        if (line.rfind(prefix, 0) == 0) {
          own.push_back(line);
          break;
        }
      }
    }
    return own;
  }

  std::vector<std::string> PatchBodies() {
    std::vector<std::string> bodies;
    for (const sim::RequestRecord& r : sim_->Requests()) {
      if (r.method == "PATCH") bodies.push_back(r.body);
    }
    return bodies;
  }

  int Count(const std::string& method, const std::string& path) {
    int n = 0;
    for (const sim::RequestRecord& r : sim_->Requests()) {
      if (r.method == method && r.path == path) ++n;
    }
    return n;
  }

  plog::LogCapture log_;
  std::FILE* shown_path_ = nullptr;
  testutil::TempDir home_;
  std::unique_ptr<sim::Simulator> sim_;
  std::shared_ptr<lolclient::LoLClient> client_;
  summoner::Summoner summoner_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
  datadragon::ChampionMap champions_;
  std::vector<long long> sleeps_;  // seconds
  // The test's clock, which the pauses advance.
  std::chrono::steady_clock::time_point now_{};
  std::function<void(int n, std::chrono::seconds duration)> on_sleep_;
  // The event streams: what they hand out, the time of each opening (in
  // seconds on the test's clock), and one entry per opening: the cause of a
  // refusal, or nothing: opened (when empty, every opening succeeds).
  std::shared_ptr<StreamScript> script_ = std::make_shared<StreamScript>();
  std::vector<long long> attempts_;
  std::deque<std::optional<std::string>> refusals_;
};

// Players of today's clients are known by puuid only, those of older
// clients by internal name; either way the player's own pick counts.
class GameInProgressTest : public WatcherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(GameInProgressTest, AppliesTheChampionsDocumentAtOnceAndOnlyOnce) {
  StartSimulator(GetParam());
  if (std::string(GetParam()) == "legacy") {
    ASSERT_FALSE(summoner_.InternalName.empty());
  } else {
    ASSERT_TRUE(summoner_.InternalName.empty());
  }
  Store("ahri", kAhriDocument);
  Store("default", kDefaultDocument);
  sim_->StartGame(kAhri);
  // Two end polls find the game still on; the client closes at the second.
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 2) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith(std::string("failed to wait for game to end: ") + kFetchFailed));
  EXPECT_THAT(sleeps_, ElementsAre(10, 10));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json")));
  EXPECT_EQ(StoredBytes("ahri.json"), kAhriDocument);
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[z]");
}

INSTANTIATE_TEST_SUITE_P(Summoners, GameInProgressTest, ::testing::Values("current", "legacy"));

// The start's write reads the client's settings once before it: that read
// is both the journal's record of what the client held and the write's own
// first reading. GET, PATCH, GET.
TEST_F(WatcherTest, TheStartsWriteReadsTheSettingsOnceBeforeIt) {
  Store("ahri", FullDocument("[z]"));
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };

  ASSERT_FALSE(WatcherWithSleep().Loop());

  std::vector<std::string> settingsRequests;
  for (const sim::RequestRecord& r : sim_->Requests()) {
    if (r.path == kSettingsPath) settingsRequests.push_back(r.method);
  }
  EXPECT_THAT(settingsRequests, ElementsAre("GET", "PATCH", "GET"));
}

TEST_F(WatcherTest, WaitForGameStartReturnsTheMapsOwnRecordWithoutPause) {
  sim_->StartGame(kNunu);
  Background watcher = WatcherWithSleep();

  Result<const datadragon::models::Champion*> champion = watcher.WaitForGameStart();

  ASSERT_TRUE(champion) << champion.error().message();
  EXPECT_EQ(*champion, &champions_.at("20"));
  EXPECT_THAT(sleeps_, IsEmpty());
  EXPECT_EQ(Count("GET", kSessionPath), 1);
  EXPECT_THAT(WatcherLines(), ElementsAre("Game started. Chosen champ: Nunu & Willump"));
}

// Game after game: each is applied once, when first seen in progress; a
// champion without a document gets the default; the end of a game is seen
// by the 10-second polls, the next start by the 1-second polls.
TEST_F(WatcherTest, PlaysGameAfterGameWithTheDefaultAsFallback) {
  Store("ahri", kAhriDocument);
  Store("default", kDefaultDocument);
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    switch (n) {
      case 2:
        sim_->SetPhase("EndOfGame");
        break;  // second end poll of game 1
      case 3:
        sim_->SetPhase("Lobby");
        break;  // first start poll
      case 4:
        sim_->StartGame(kNunu);
        break;  // second start poll
      case 5:
        sim_->Stop();
        break;  // first end poll of game 2
      default:
        break;
    }
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(sleeps_, ElementsAre(10, 10, 1, 1, 10));
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied", "Game finished",
                  "Default settings put back after the game: confirmed", "No game started",
                  "No game started", "Game started. Chosen champ: Nunu & Willump",
                  "No champion-specific settings: using default settings"));
  // The default went back after the first game; the second finds it in
  // place.
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json"),
                                         StoredBytes("default.json")));
  EXPECT_THAT(log_.Messages(), Contains("Game settings already in place: patched once"));
}

// Which document goes out, and which line says so. The client ignores the
// patches here, so every case runs all 50 attempts (but for a document the
// client holds already); each sends the same body.
struct DocumentCase {
  const char* name;
  const char* champion_file;  // content of ahri.json; nullptr: no file
  const char* default_file;   // content of default.json; nullptr: no file
  std::string body;
  const char* line;
  size_t patches = 50;
};

class DocumentTest : public WatcherTest, public ::testing::WithParamInterface<DocumentCase> {};

TEST_P(DocumentTest, PatchesTheDocumentThatTheStoreGives) {
  const DocumentCase& c = GetParam();
  auto write = [this](const char* file, const char* content) {
    if (content == nullptr) return;
    testutil::WriteFile(db_->path() + "/" + file, content);
  };
  write("ahri.json", c.champion_file);
  write("default.json", c.default_file);
  sim_->SetPatchMode(sim::PatchMode::kIgnore);
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int, std::chrono::seconds duration) {
    if (duration.count() == 10) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(WatcherLines(), ElementsAre("Game started. Chosen champ: Ahri", c.line));
  EXPECT_THAT(PatchBodies(), AllOf(SizeIs(c.patches), Each(Eq(c.body))));
}

constexpr char kApplied[] = "Champion settings applied";
constexpr char kFallback[] = "No champion-specific settings: using default settings";

INSTANTIATE_TEST_SUITE_P(
    Documents, DocumentTest,
    ::testing::Values(
        DocumentCase{"OwnDocument", kAhriDocument, kDefaultDocument, kAhriDocument, kApplied},
        DocumentCase{"NoFile", nullptr, kDefaultDocument, kDefaultDocument, kFallback},
        DocumentCase{"EmptyFile", "", kDefaultDocument, kDefaultDocument, kFallback},
        DocumentCase{"NullFile", "null", kDefaultDocument, kDefaultDocument, kFallback},
        // An empty document is a document; asking for no setting, it is
        // held by any client: patched once.
        DocumentCase{"EmptyDocument", "{}", kDefaultDocument, "{}", kApplied, 1},
        // Neither: the patch carries no document, the body null.
        DocumentCase{"NeitherDocument", nullptr, nullptr, "null", kFallback},
        DocumentCase{"NeitherDocumentEmptyDefault", nullptr, "", "null", kFallback}),
    [](const ::testing::TestParamInfo<DocumentCase>& param) { return param.param.name; });

TEST_F(WatcherTest, RetriesTheChampionNumberWithFreshSessionsUntilThePickShows) {
  Store("ahri", kAhriDocument);
  sim_->StartGame(kAhri);
  sim_->SetSelection(std::nullopt);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 3) sim_->SetSelection(kAhri);
    if (n == 4) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1, 10));
  const char* retry = "Failed to get current champion: trying again in 1 second";
  EXPECT_THAT(WatcherLines(), ElementsAre(retry, retry, retry, "Game started. Chosen champ: Ahri",
                                          "Champion settings applied"));
  // One fetch to find the game, one per retry, one end poll.
  EXPECT_EQ(Count("GET", kSessionPath), 5);
  EXPECT_THAT(PatchBodies(), ElementsAre(kAhriDocument));
}

// The retry ends when the game does, whether or not the last session holds
// the pick: the watcher goes back to waiting for a start, and applies
// nothing.
class RetryEndTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RetryEndTest, ChampionNumberRetryEndsWhenTheGameEnds) {
  const bool pick_shows = GetParam();
  Store("ahri", kAhriDocument);
  sim_->StartGame(kAhri);
  sim_->SetSelection(std::nullopt);
  on_sleep_ = [this, pick_shows](int n, std::chrono::seconds) {
    if (n == 1) {
      sim_->SetPhase("EndOfGame");
      if (pick_shows) sim_->SetSelection(kAhri);
    }
    if (n == 2) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game start: "));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Failed to get current champion: trying again in 1 second",
                          "Game finished before its champion was known", "No game started"));
  EXPECT_THAT(PatchBodies(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(PickInTheLastSession, RetryEndTest, ::testing::Bool());

// Only a game in progress counts: no session at all (404 with an error
// body), the phases before a game (champion select with nothing picked
// yet), a phase we do not name, the right word in the wrong case, and a game
// that is over (its pick still listed).
class NoGamePhaseTest : public WatcherTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NoGamePhaseTest, PollsOnceASecondAndNeverPatches) {
  Store("ahri", kAhriDocument);
  Store("default", kDefaultDocument);
  sim_->StartGame(kAhri);
  sim_->SetPhase(GetParam());
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 3) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith(std::string("failed to wait for game start: ") + kFetchFailed));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1));
  EXPECT_THAT(WatcherLines(), ElementsAre("No game started", "No game started", "No game started"));
  EXPECT_EQ(Count("GET", kSessionPath), 3);
  EXPECT_EQ(Count("GET", kSettingsPath), 0);
  EXPECT_THAT(PatchBodies(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Phases, NoGamePhaseTest,
                         ::testing::Values("None", "Lobby", "Matchmaking", "ReadyCheck",
                                           "ChampSelect", "inprogress", "EndOfGame"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// The client closes (every request then fails) in each state of the watcher;
// the fetch error comes back inside the state's own message.
struct ClosingCase {
  const char* name;
  std::function<void(sim::Simulator&)> setup;
  int close_at_pause;
  const char* message;
};

class ClientClosesTest : public WatcherTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClientClosesTest, NestsTheFetchError) {
  const ClosingCase& c = GetParam();
  Store("ahri", kAhriDocument);
  c.setup(*sim_);
  on_sleep_ = [this, &c](int n, std::chrono::seconds) {
    if (n == c.close_at_pause) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith(std::string(c.message) + kFetchFailed));
  EXPECT_THAT(sleeps_, SizeIs(c.close_at_pause));
}

INSTANTIATE_TEST_SUITE_P(
    States, ClientClosesTest,
    ::testing::Values(ClosingCase{"WaitingForStart", [](sim::Simulator& s) { s.SetPhase("Lobby"); },
                                  2, "failed to wait for game start: "},
                      ClosingCase{"ResolvingChampion",
                                  [](sim::Simulator& s) {
                                    s.StartGame(kAhri);
                                    s.SetSelection(std::nullopt);
                                  },
                                  2, "failed to wait for game start: "},
                      ClosingCase{"WaitingForEnd", [](sim::Simulator& s) { s.StartGame(kAhri); }, 1,
                                  "failed to wait for game to end: "}),
    [](const ::testing::TestParamInfo<ClosingCase>& param) { return param.param.name; });

// A champion's or group's set that cannot be used (a directory bears its
// name, or it does not decode) is named in the log and passed over: the
// default goes in, not the last champion's keys. A damaged default is kept
// aside, and the champion's own set still goes in.
TEST_F(WatcherTest, AnUnusableSetGivesWayToTheDefault) {
  struct Case {
    const char* file;
    bool directory;  // else content that does not decode
    bool grouped;    // Ahri is in "mages"
  };
  for (const Case& c : {Case{"ahri.json", true, false}, Case{"ahri.json", false, false},
                        Case{"mages.json", false, true}}) {
    SCOPED_TRACE(c.file);
    for (const char* name : {"ahri.json", "mages.json", "default.json"}) {
      std::filesystem::remove_all(db_->path() + "/" + name);
    }
    Store("default", FullDocument("[x]"));
    if (c.directory) {
      std::filesystem::create_directory(db_->path() + "/" + c.file);
    } else {
      std::ofstream(db_->path() + "/" + c.file) << "{\"GameEvents\":";
    }
    auto groups = std::make_shared<groups::Groups>();
    if (c.grouped) {
      ASSERT_TRUE(groups->Join("mages", {"Ahri"}));
    }
    ASSERT_NO_FATAL_FAILURE(StartSimulator("current"));
    sim_->StartGame(kAhri);
    on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };

    Background watcher = WatcherWithSleep(nullptr, stdout, groups);
    Status status = watcher.Loop();

    ASSERT_FALSE(status);
    ASSERT_EQ(PatchBodies().size(), 1u);
    EXPECT_EQ(PatchBodies().back(), StoredBytes("default.json"));
    EXPECT_THAT(log_.Messages(),
                Contains(StartsWith(c.grouped ? "The settings saved as \"mages\" cannot be used ("
                                              : "The settings saved for Ahri cannot be used (")));
  }
  // A damaged default is kept aside: Ahri's own good set still goes in.
  std::filesystem::remove_all(db_->path() + "/mages.json");
  Store("ahri", FullDocument("[z]"));
  std::filesystem::remove_all(db_->path() + "/default.json");
  std::filesystem::create_directory(db_->path() + "/default.json");
  ASSERT_NO_FATAL_FAILURE(StartSimulator("current"));
  sim_->StartGame(kAhri);
  const int pauses = static_cast<int>(sleeps_.size());
  on_sleep_ = [this, pauses](int n, std::chrono::seconds) {
    if (n == pauses + 1) sim_->SetPhase("EndOfGame");
    if (n == pauses + 2) sim_->Stop();
  };
  Status status = WatcherWithSleep().Loop();
  ASSERT_FALSE(status);
  // Found at the game's end, with no default to put back.
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json")));
  EXPECT_TRUE(std::filesystem::exists(db_->path() + "/default.json.damaged"));
  EXPECT_THAT(log_.Messages(),
              Contains(StartsWith("The default settings file default.json is damaged (")));
}

// The line that a champion's document was found is written before the patch,
// so it stays in the log when the patch fails.
TEST_F(WatcherTest, RefusedPatchEndsTheWatcherAfterTheAppliedLine) {
  Store("ahri", kAhriDocument);
  sim_->SetPatchMode(sim::PatchMode::kRefuse);
  sim_->StartGame(kAhri);

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("unable to change game settings: "
                         "PatchGameSettings response code is not 200: 500"));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_THAT(sleeps_, IsEmpty());
  EXPECT_EQ(Count("GET", kSessionPath), 1);
}

// The game ends while the patch attempts still run (the client ignores
// them): the attempts run to their end, and the first end check then finds
// the game over without a 10-second pause.
TEST_F(WatcherTest, GameEndingDuringThePatchAttemptsIsSeenAtOnce) {
  Store("ahri", kAhriDocument);
  sim_->SetPatchMode(sim::PatchMode::kIgnore);
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 3) sim_->SetPhase("EndOfGame");
    if (n == 51) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game start: "));
  EXPECT_THAT(sleeps_, AllOf(SizeIs(51), Each(Eq(1))));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied",
                          "Game finished", "No game started"));
  EXPECT_THAT(PatchBodies(), SizeIs(50));
}

// ---------------------------------------------------------------------------
// After the game.

std::string ReadAllOf(std::FILE* f) {
  plog::Flush();  // the report is written by the log's writer
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fseek(f, 0, SEEK_END);
  return out;
}

// A rebind during the game, a reconnect (not an end), the end: the report,
// what is kept for "/keep" until the next game starts, and the default put
// back. The client refuses to save to the account: logged, and the watcher
// goes on.
TEST_F(WatcherTest, AfterTheGameReportsKeepsAndPutsTheDefaultBack) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetRefuseSaves(true);
  sim_->StartGame(kAhri);
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::optional<aftergame::Changed> keptBetweenGames;
  std::string reportBetweenGames;
  std::vector<std::string> patchesBetweenGames;
  on_sleep_ = [&](int n, std::chrono::seconds) {
    switch (n) {
      case 1:
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
        sim_->SetPhase("Reconnect");
        break;
      case 2:
        sim_->SetPhase("InProgress");
        break;
      case 3:
        EXPECT_THAT(PatchBodies(), SizeIs(1));
        sim_->SetPhase("EndOfGame");
        break;
      case 4:  // the first start poll after the game
        keptBetweenGames = kept->Get();
        reportBetweenGames = ReadAllOf(out);
        patchesBetweenGames = PatchBodies();
        sim_->StartGame(kAhri);
        break;
      case 5:
        EXPECT_FALSE(kept->Get().has_value());  // the next game started
        sim_->Stop();
        break;
      default:
        break;
    }
  };

  Background watcher = WatcherWithSleep(kept, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(sleeps_, ElementsAre(10, 10, 10, 1, 10));
  EXPECT_EQ(reportBetweenGames, kRebindReport);
  ASSERT_TRUE(keptBetweenGames.has_value());
  EXPECT_EQ(keptBetweenGames->champion, "Ahri");
  EXPECT_EQ(keptBetweenGames->changes,
            (gamesettings::ChangeSet{{"GameEvents", {{"evtCastSpell2", true}}}}));
  const json::Value* rebound = &keptBetweenGames->after.at("GameEvents")->at("evtCastSpell2");
  EXPECT_EQ(*rebound, json::Value("[Alt][e]"));
  EXPECT_THAT(patchesBetweenGames,
              ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied", "Game finished",
                  "Default settings put back after the game: confirmed",
                  "Unable to save settings to the account: SaveGameSettings response code "
                  "is not 2xx: 500 Internal Server Error",
                  kNoGameLine, "Game started. Chosen champ: Ahri", "Champion settings applied"));
  // The save follows the default put back; the game's own apply has none.
  EXPECT_EQ(Count("POST", "/lol-game-settings/v1/save"), 1);
  plog::Flush();
  std::fclose(out);
}

// A set put in from the console ("/apply") is the last apply of the game it
// runs in: the game's end is compared with its read-back, so it is no change
// of the player's. One noted before the game's own apply no longer counts.
TEST_F(WatcherTest, AConsoleApplyIsTheGamesLastApply) {
  Store("ahri", FullDocument("[z]"));
  auto decoded = gamesettings::DecodeGameSettings(FullDocument("[q]"), json::Mode::kWholeText);
  ASSERT_TRUE(decoded && decoded->has_value());
  auto kept = std::make_shared<aftergame::KeptSettings>();
  kept->NoteApplied(**decoded);  // between games: stale once the game applies
  sim_->StartGame(kAhri);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  std::string reportOfFirstGame;
  on_sleep_ = [&](int n, std::chrono::seconds) {
    switch (n) {
      case 1:  // the player rebinds in the game
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
        sim_->SetPhase("EndOfGame");
        break;
      case 2:
        reportOfFirstGame = ReadAllOf(out);
        sim_->StartGame(kAhri);
        break;
      case 3: {  // the console puts a set in, as "/apply" does
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][r]"));
        auto readBack = client_->GetGameSettings();
        ASSERT_TRUE(readBack && readBack->has_value());
        kept->NoteApplied(**readBack);
        sim_->SetPhase("EndOfGame");
        break;
      }
      case 4:
        sim_->Stop();
        break;
      default:
        break;
    }
  };

  Background watcher = WatcherWithSleep(kept, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(sleeps_, ElementsAre(10, 1, 10, 1));
  // Only the player's rebind, measured from the game's own apply.
  EXPECT_EQ(reportOfFirstGame, kRebindReport);
  EXPECT_EQ(ReadAllOf(out), reportOfFirstGame);  // nothing about the second game
  EXPECT_FALSE(kept->Get().has_value());
  EXPECT_FALSE(kept->TakeApplied().has_value());
  plog::Flush();
  std::fclose(out);
}

// The read after the end fails: no report and nothing kept, but the default
// goes back all the same (the client may hold the champion's set).
TEST_F(WatcherTest, UnreadableSettingsAfterTheGameStillPutTheDefaultBack) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  on_sleep_ = [&](int n, std::chrono::seconds) {
    if (n == 1) {
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetHostileMode(sim::HostileMode::kInvalidUtf8);
      sim_->SetPhase("EndOfGame");
    }
    if (n == 2) sim_->Stop();
  };

  Background watcher = WatcherWithSleep(kept, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(ReadAllOf(out), "");
  EXPECT_FALSE(kept->Get().has_value());
  EXPECT_THAT(log_.Messages(),
              Contains(StartsWith("Unable to read your settings after the game: ")));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(Count("POST", "/lol-game-settings/v1/save"), 1);
  plog::Flush();
  std::fclose(out);
}

// ---------------------------------------------------------------------------
// Before the game: champion select and game launch.

constexpr char kNoGame[] = "No game started";

sim::ChampSelectState Draft(int64_t champion, bool locked_in) {
  sim::ChampSelectState state;
  state.champion_id = state.pick_id = champion;
  state.pick_completed = locked_in;
  return state;
}

// In a draft, a hovered champion is not applied; the lock-in writes the set
// while champion select goes on. The launch and the game in progress then
// find it in place: the confirmation costs one PATCH, with no read-back and
// no pause. When the client refuses the event stream, the watcher polls just
// the same, and tries the stream again only now and then.
class DraftLockInTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DraftLockInTest, AppliesBeforeTheGameAndTheStartConfirmsIt) {
  const bool streamRefused = GetParam();
  for (int i = 0; streamRefused && i < 10; ++i) refusals_.push_back("404 Not Found");
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(sim::ChampSelectState());  // the pick turn begins
  std::vector<size_t> patches_at_pause;
  on_sleep_ = [this, &patches_at_pause](int n, std::chrono::seconds) {
    patches_at_pause.push_back(PatchBodies().size());
    switch (n) {
      case 1:
        sim_->SetChampSelect(Draft(kAhri, false));
        break;
      case 2:
        sim_->SetChampSelect(Draft(kAhri, true));
        break;
      case 3:
        sim_->StartGame(kAhri, "GameStart");
        break;
      case 4:
        sim_->SetPhase("InProgress");
        break;
      case 5:
        sim_->Stop();
        break;
      default:
        break;
    }
  };

  Background watcher = streamRefused ? StreamWatcher() : WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  // After the lock-in apply the next poll comes at once. The game's poll of
  // 10 s ends early when the refused stream's next try is due.
  if (streamRefused) {
    EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1, 1, 1));
  } else {
    EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1, 1, 10));
  }
  EXPECT_THAT(patches_at_pause, ElementsAre(0, 0, 1, 1, 2));
  EXPECT_THAT(WatcherLines(), ElementsAre(kNoGame, kNoGame, "Champion locked in: Ahri",
                                          "Applied Ahri's settings at lock-in: confirmed", kNoGame,
                                          kNoGame, kNoGame, "Game started. Chosen champ: Ahri",
                                          "Champion settings applied"));
  EXPECT_THAT(log_.Messages(), Contains("Game settings already in place: patched once"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("ahri.json")));
  EXPECT_EQ(Count("GET", "/lol-champ-select/v1/session"), 4);
  if (streamRefused) {
    // At the start, and 5 s later.
    EXPECT_THAT(attempts_, ElementsAre(0, 5));
    EXPECT_THAT(StreamLines(), ElementsAre("The client's event stream is refused (404 Not Found): "
                                           "asking the client instead"));
  }
}

INSTANTIATE_TEST_SUITE_P(Stream, DraftLockInTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Refused") : std::string("None");
                         });

// Every change of the player's champion in champion select is applied: an
// ARAM reroll, a trade after a draft lock-in. A champion without a set of its
// own gets the default.
class ChampionChangeTest : public WatcherTest,
                           public ::testing::WithParamInterface<sim::ChampSelectState> {};

TEST_P(ChampionChangeTest, EachChangeIsApplied) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(GetParam());
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) {
      sim::ChampSelectState state = sim_->ChampSelect();
      state.champion_id = kNunu;
      sim_->SetChampSelect(state);
    }
    if (n == 2) sim_->StartGame(kNunu);
    if (n == 3) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 10));
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Champion locked in: Ahri", "Applied Ahri's settings at lock-in: confirmed",
                  kNoGame, kNoGame, "Champion locked in: Nunu & Willump",
                  "Applied the default settings (none saved for Nunu & Willump) at lock-in: "
                  "confirmed",
                  kNoGame, kNoGame, "Game started. Chosen champ: Nunu & Willump",
                  "No champion-specific settings: using default settings"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json"),
                                         StoredBytes("default.json")));
}

// A flood of trades that arrives while the lock-in's set is being written is
// one write, of the last champion's set, not one each.
TEST_F(WatcherTest, AFloodOfChampionChangesWritesOnlyTheLatest) {
  Store("ahri", FullDocument("[z]"));
  Store("wukong", FullDocument("[w]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, false));  // hovered
  Then([this] { sim_->SetChampSelect(Draft(kAhri, true)); }, [this] { return ChampSelect(); });
  // Read once the lock-in's write is done: 200 trades back and forth, to
  // Wukong last, all received meanwhile.
  std::optional<lolclient::SessionEvent> first;
  Then(
      [this, &first] {
        constexpr int kWukong = 62;
        for (int i = 0; i < 200; ++i) {
          sim::ChampSelectState traded = sim_->ChampSelect();
          traded.champion_id = i % 2 == 0 ? kNunu : kWukong;
          sim_->SetChampSelect(traded);
          if (i == 0) {
            first = ChampSelect();
          } else {
            script_->received.push_back(*ChampSelect());
          }
        }
      },
      [&first] { return first; });
  Then([this] { sim_->Stop(); }, nullptr);

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  const std::vector<std::string> patches = PatchBodies();
  ASSERT_EQ(patches.size(), 2u);
  EXPECT_EQ(patches[0], StoredBytes("ahri.json"));
  EXPECT_EQ(patches[1], StoredBytes("wukong.json"));
  EXPECT_THAT(WatcherLines(), Contains("Applied Wukong's settings at lock-in: confirmed"));
}

sim::ChampSelectState Aram(int64_t champion) {
  sim::ChampSelectState state;
  state.kind = sim::ChampSelectKind::kAram;
  state.champion_id = champion;
  return state;
}

INSTANTIATE_TEST_SUITE_P(Modes, ChampionChangeTest,
                         ::testing::Values(Aram(kAhri), Draft(kAhri, true)),
                         [](const ::testing::TestParamInfo<sim::ChampSelectState>& param) {
                           return param.param.kind == sim::ChampSelectKind::kAram
                                      ? std::string("AramReroll")
                                      : std::string("DraftTrade");
                         });

// A champion the catalogue does not know (new this patch, or a stale
// catalogue) gets the default, at lock-in (a trade from Ahri) and at the
// start, and its game is followed to its end: the report, the default put
// back. Then the watcher ends, so that the next pass reads the catalogue
// again.
class UnknownChampionTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

constexpr int kNew = 950;

TEST_P(UnknownChampionTest, GetsTheDefaultAndItsGameIsFollowed) {
  const bool tradedInChampionSelect = GetParam();
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  if (tradedInChampionSelect) {
    sim_->SetChampSelect(Draft(kAhri, true));
  } else {
    sim_->StartGame(kNew);
  }
  on_sleep_ = [this, tradedInChampionSelect](int n, std::chrono::seconds) {
    const int start = tradedInChampionSelect ? 2 : 0;
    if (tradedInChampionSelect && n == 1) {
      sim::ChampSelectState traded = sim_->ChampSelect();
      traded.champion_id = kNew;
      sim_->SetChampSelect(traded);
    }
    if (tradedInChampionSelect && n == 2) sim_->StartGame(kNew);
    if (n == start + 1) {
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetPhase("EndOfGame");
    }
    if (n > start + 5) sim_->Stop();
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = WatcherWithSleep(nullptr, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(),
            "the champion catalogue does not know champion number 950: reading it again");
  std::vector<std::string> patches = PatchBodies();
  ASSERT_FALSE(patches.empty());
  EXPECT_EQ(patches.front(), StoredBytes(tradedInChampionSelect ? "ahri.json" : "default.json"));
  EXPECT_EQ(patches.back(), StoredBytes("default.json"));
  EXPECT_THAT(WatcherLines(), Contains("Game started. Chosen champ: champion 950"));
  if (tradedInChampionSelect) {
    EXPECT_THAT(WatcherLines(), Contains("Applied the default settings (none saved for champion "
                                         "950) at lock-in: confirmed"));
  }
  EXPECT_THAT(WatcherLines(), Contains("Default settings put back after the game: confirmed"));
  EXPECT_THAT(ReadAllOf(out), HasSubstr("during the game with champion 950"));
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[x]");
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(TradedInChampionSelect, UnknownChampionTest, ::testing::Bool());

// A champion in a group gets the group's set wherever its own would go: at
// lock-in, after a reroll, at the start's check; the game's end is compared
// with it, so only the player's own change is reported. A group whose set is
// not saved leaves its members their own sets.
TEST_F(WatcherTest, AGroupsMembersGetTheGroupsSet) {
  Store("ahri", FullDocument("[z]"));
  Store("mages", FullDocument("[q]"));
  Store("wukong", FullDocument("[w]"));
  Store("default", FullDocument("[x]"));
  auto groups = std::make_shared<groups::Groups>();
  ASSERT_TRUE(groups->Join("mages", {"Ahri", "Nunu & Willump"}));
  ASSERT_TRUE(groups->Join("gone", {"Wukong"}));
  sim_->SetChampSelect(Aram(kAhri));
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  on_sleep_ = [&](int n, std::chrono::seconds) {
    if (n == 1) {
      sim::ChampSelectState state = sim_->ChampSelect();
      state.champion_id = kNunu;
      sim_->SetChampSelect(state);
    }
    if (n == 2) sim_->StartGame(kNunu);
    if (n == 3) {
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetPhase("EndOfGame");
    }
    if (n == 4) sim_->SetChampSelect(Aram(62));  // Wukong, whose group's set is gone
    if (n == 5) sim_->Stop();
  };

  Background watcher = WatcherWithSleep(kept, out, groups);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Champion locked in: Ahri",
                          "Applied mages's settings (for Ahri) at lock-in: confirmed", kNoGame,
                          kNoGame, "Champion locked in: Nunu & Willump",
                          "Applied mages's settings (for Nunu & Willump) at lock-in: confirmed",
                          kNoGame, kNoGame, "Game started. Chosen champ: Nunu & Willump",
                          "Champion settings applied: mages's settings (for Nunu & Willump)",
                          "Game finished", "Default settings put back after the game: confirmed",
                          kNoGame, "Champion locked in: Wukong",
                          "Applied Wukong's settings at lock-in: confirmed", kNoGame, kNoGame));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("mages.json"), StoredBytes("mages.json"),
                                         StoredBytes("mages.json"), StoredBytes("default.json"),
                                         StoredBytes("wukong.json")));
  EXPECT_EQ(ReadAllOf(out),
            "Settings changed during the game with Nunu & Willump. Type \"/keep\" to save these "
            "settings for \"mages\", the set of Nunu & Willump's group (\"/keep default\" saves "
            "them as your default):\n"
            "CastSpell2: [s] -> [Alt][e]\n"
            "\n");
  ASSERT_TRUE(kept->Get().has_value());
  EXPECT_EQ(kept->Get()->champion, "Nunu & Willump");
  plog::Flush();
  std::fclose(out);
}

// A group whose set is another champion's ("/group ahri nunu") is named in
// the log and the report by that champion's name, not by its file's.
TEST_F(WatcherTest, AGroupsSetOfAChampionIsNamedAsPlayersKnowIt) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  auto groups = std::make_shared<groups::Groups>();
  ASSERT_TRUE(groups->Join("ahri", {"Nunu & Willump"}));
  sim_->SetChampSelect(Aram(kNunu));
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  on_sleep_ = [&](int n, std::chrono::seconds) {
    if (n == 1) sim_->StartGame(kNunu);
    if (n == 2) {
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetPhase("EndOfGame");
    }
    if (n == 3) sim_->Stop();
  };

  Background watcher = WatcherWithSleep(kept, out, groups);
  ASSERT_FALSE(watcher.Loop());
  const std::vector<std::string> lines = WatcherLines();
  for (const char* line : {"Applied Ahri's settings (for Nunu & Willump) at lock-in: confirmed",
                           "Champion settings applied: Ahri's settings (for Nunu & Willump)"}) {
    EXPECT_THAT(lines, Contains(line));
  }
  EXPECT_THAT(ReadAllOf(out), StartsWith("Settings changed during the game with Nunu & Willump. "
                                         "Type \"/keep\" to save these settings for \"Ahri\", the "
                                         "set of Nunu & Willump's group"));
  plog::Flush();
  std::fclose(out);
}

// Modes without champion select: the set goes in at game launch, once the
// session names the champion.
TEST_F(WatcherTest, GameLaunchWithoutChampionSelectApplies) {
  Store("ahri", FullDocument("[z]"));
  sim_->StartGame(kAhri, "GameStart");
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->SetPhase("InProgress");
    if (n == 2) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(sleeps_, ElementsAre(1, 10));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Game launching. Chosen champ: Ahri",
                          "Applied Ahri's settings at game launch: confirmed", kNoGame, kNoGame,
                          "Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("ahri.json")));
  EXPECT_EQ(Count("GET", "/lol-summoner/v1/current-summoner"), 1);  // ours, at set-up
}

// A lock-in apply that fails is logged and does not end the watcher; the
// launch tries again, and the game start confirms.
TEST_F(WatcherTest, FailedLockInApplyIsLeftToLaterApplies) {
  Store("ahri", FullDocument("[z]"));
  sim_->SetPatchMode(sim::PatchMode::kRefuse);
  sim_->SetChampSelect(Draft(kAhri, true));
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) {
      sim_->SetPatchMode(sim::PatchMode::kNormal);
      sim_->StartGame(kAhri, "GameStart");
    }
    if (n == 2) sim_->SetPhase("InProgress");
    if (n == 3) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 10));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Champion locked in: Ahri",
                          "Unable to apply settings at lock-in: PatchGameSettings response code "
                          "is not 200: 500 Internal Server Error",
                          kNoGame, kNoGame, "Game launching. Chosen champ: Ahri",
                          "Applied Ahri's settings at game launch: confirmed", kNoGame, kNoGame,
                          "Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_THAT(PatchBodies(), SizeIs(3));
}

// A game whose session never names the player: after 5 retries, the
// champion locked in for this game.
TEST_F(WatcherTest, UnnamedPlayerFallsBackToTheLockedInChampion) {
  Store("ahri", FullDocument("[z]"));
  sim_->SetChampSelect(Draft(kAhri, true));
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) {
      sim_->StartGame(kAhri);
      sim_->SetSelection(std::nullopt);
    }
    if (n == 7) sim_->Stop();
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1, 1, 1, 1, 10));
  const char* retry = "Failed to get current champion: trying again in 1 second";
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Champion locked in: Ahri", "Applied Ahri's settings at lock-in: confirmed",
                  kNoGame, kNoGame, retry, retry, retry, retry, retry,
                  "The game does not name your champion: using the one locked in, Ahri",
                  "Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("ahri.json")));
}

// The cycle read the summoner before the player had logged in: it is read
// again when the game starts, and the player's pick is found.
TEST_F(WatcherTest, EmptySummonerIsReadAgainWhenAGameStarts) {
  const std::string empty = home_.path() + "/not-logged-in.json";
  testutil::WriteFile(empty, R"({"accountId":0,"internalName":"","puuid":""})");
  StartSimulator(empty);
  ASSERT_TRUE(summoner_.Puuid.empty());
  std::string error;
  ASSERT_TRUE(sim_->SetSummoner("current", &error)) << error;
  Store("ahri", kAhriDocument);
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game to end: "));
  EXPECT_THAT(log_.Messages(), Contains("Summoner: 11111111-1111-1111-1111-111111111111"));
  EXPECT_THAT(WatcherLines(),
              ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied"));
  EXPECT_EQ(Count("GET", "/lol-summoner/v1/current-summoner"), 2);
  EXPECT_THAT(PatchBodies(), ElementsAre(kAhriDocument));
}

// ---------------------------------------------------------------------------
// With the client's event stream.

// A whole game over the stream, nothing polled: each change is handled when
// it is pushed. The lock-in and the trade are applied at once, the launch
// finds the set in place, the start confirms it, and the end is seen without
// a 10-second wait: the report of the rebind, and the default put back. Then
// the client closes: the second read after the stream's opening, two seconds
// on, finds it gone.
TEST_F(WatcherTest, AWholeGameFollowedOverTheStream) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, false));  // hovered
  Then([this] { sim_->SetChampSelect(Draft(kAhri, true)); }, [this] { return ChampSelect(); });
  Then(
      [this] {
        sim::ChampSelectState traded = sim_->ChampSelect();
        traded.champion_id = kNunu;
        sim_->SetChampSelect(traded);
      },
      [this] { return ChampSelect(); });
  Then([this] { sim_->StartGame(kNunu, "GameStart"); }, [this] { return Gameflow(); });
  Then([] {}, [] { return ChampSelectDeleted(); });
  Then([this] { sim_->SetPhase("InProgress"); }, [this] { return Gameflow(); });
  Then(
      [this] {
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
        sim_->SetPhase("EndOfGame");
      },
      [this] { return Gameflow(); });
  Then([this] { sim_->Stop(); }, nullptr);
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = StreamWatcher(kept, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith(std::string("failed to wait for game start: ") + kFetchFailed));
  EXPECT_THAT(sleeps_, IsEmpty());
  EXPECT_THAT(script_->idleWaits,
              ElementsAre(std::chrono::milliseconds(0), std::chrono::milliseconds(2000)));
  EXPECT_THAT(
      WatcherLines(),
      // Every change comes within the same second of the test's clock: one
      // "No game started" before the game and one after it.
      ElementsAre(kNoGame, "Champion locked in: Ahri",
                  "Applied Ahri's settings at lock-in: confirmed",
                  "Champion locked in: Nunu & Willump",
                  "Applied the default settings (none saved for Nunu & Willump) at lock-in: "
                  "confirmed",
                  "Game started. Chosen champ: Nunu & Willump",
                  "No champion-specific settings: using default settings", "Game finished",
                  "Default settings put back after the game: confirmed", kNoGame));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json"),
                                         StoredBytes("default.json"), StoredBytes("default.json")));
  // Both sessions read once, as the stream came up; nothing polled after.
  EXPECT_EQ(Count("GET", kSessionPath), 1);
  EXPECT_EQ(Count("GET", "/lol-champ-select/v1/session"), 1);
  EXPECT_EQ(ReadAllOf(out),
            "Settings changed during the game with Nunu & Willump. Type \"/keep\" to save these "
            "settings for Nunu & Willump (\"/keep default\" saves them as your default):\n"
            "CastSpell2: [s] -> [Alt][e]\n"
            "\n");
  EXPECT_THAT(StreamLines(), ElementsAre("Following the client's event stream"));
  plog::Flush();
  std::fclose(out);
}

// An ARAM reroll pushed by the stream is applied at once.
TEST_F(WatcherTest, ARerollOverTheStreamIsAppliedAtOnce) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Aram(kAhri));
  Then([this] { sim_->SetChampSelect(Aram(kNunu)); }, [this] { return ChampSelect(); });
  Then([this] { sim_->Stop(); }, nullptr);

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game start: "));
  EXPECT_THAT(sleeps_, IsEmpty());
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Champion locked in: Ahri", "Applied Ahri's settings at lock-in: confirmed",
                  kNoGame, "Champion locked in: Nunu & Willump",
                  "Applied the default settings (none saved for Nunu & Willump) at lock-in: "
                  "confirmed"));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(Count("GET", kSessionPath), 1);
}

// The stream breaks in champion select just as the player locks in, so the
// lock-in is never pushed: the watcher reads at once and polls from then on,
// and the lock-in goes in.
TEST_F(WatcherTest, StreamLostInChampionSelectThePollsPutTheLockInIn) {
  Store("ahri", FullDocument("[z]"));
  sim_->SetChampSelect(Draft(kAhri, false));
  script_->items.push_back([this]() -> Result<std::optional<lolclient::SessionEvent>> {
    sim_->SetChampSelect(Draft(kAhri, true));
    return Error("connection reset by peer");
  });
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 2) sim_->Stop();
  };

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith(std::string("failed to wait for game start: ") + kFetchFailed));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1));
  EXPECT_THAT(WatcherLines(), ElementsAre(kNoGame, "Champion locked in: Ahri",
                                          "Applied Ahri's settings at lock-in: confirmed", kNoGame,
                                          kNoGame, kNoGame));
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json")));
  EXPECT_THAT(StreamLines(), ElementsAre("Following the client's event stream",
                                         "The client's event stream is lost (connection reset "
                                         "by peer): asking the client instead"));
  EXPECT_THAT(attempts_, ElementsAre(0));  // the next one is due 5 s later
  EXPECT_EQ(script_->closes, 1);
}

// The client refuses the stream at first: the watcher polls once a second,
// and 5 s later the stream comes up. A lock-in made just before is read as
// the stream comes up, and applied; from then on nothing is polled.
TEST_F(WatcherTest, StreamComingBackReadsWhatChangedMeanwhile) {
  Store("ahri", FullDocument("[z]"));
  refusals_ = {"401 Unauthorized"};
  sim_->SetPhase("Lobby");
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 5) sim_->SetChampSelect(Draft(kAhri, true));
  };
  script_->onIdle = [this](int n) {
    if (n == 2) sim_->Stop();
  };

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), StartsWith("failed to wait for game start: "));
  EXPECT_THAT(sleeps_, ElementsAre(1, 1, 1, 1, 1));
  EXPECT_THAT(attempts_, ElementsAre(0, 5));
  EXPECT_THAT(WatcherLines(),
              ElementsAre(kNoGame, kNoGame, kNoGame, kNoGame, kNoGame, "Champion locked in: Ahri",
                          "Applied Ahri's settings at lock-in: confirmed", kNoGame));
  EXPECT_THAT(StreamLines(), ElementsAre("The client's event stream is refused (401 "
                                         "Unauthorized): asking the client instead",
                                         "Following the client's event stream"));
  // Five polls, then both sessions read as the stream came up.
  EXPECT_EQ(Count("GET", kSessionPath), 6);
  EXPECT_EQ(Count("GET", "/lol-champ-select/v1/session"), 1);
}

// ---------------------------------------------------------------------------
// Every ending: however a champion select or a game ends, the after-game
// step runs once for what was written, by the game's id and the journal.

// A champion select that ends without a game after the lock-in apply puts
// the default back: one PATCH, its read-back and one save.
class ChampSelectEndingTest : public WatcherTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(ChampSelectEndingTest, PutsTheDefaultBack) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, true));
  std::vector<std::string> patchesAfterEnding;
  on_sleep_ = [&](int n, std::chrono::seconds) {
    switch (n) {
      case 1:
        sim_->SetPhase(GetParam());  // a dodge, the party leaving, a requeue
        break;
      case 2:
        patchesAfterEnding = PatchBodies();
        sim_->Stop();
        break;
      default:
        break;
    }
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(patchesAfterEnding,
              ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[x]");
  EXPECT_THAT(log_.Messages(), Contains("Champion select ended without a game"));
  EXPECT_THAT(WatcherLines(),
              Contains("Default settings put back after champion select: confirmed"));
  EXPECT_THAT(WatcherLines(), Not(Contains(HasSubstr("after the game"))));
  EXPECT_EQ(Count("POST", "/lol-game-settings/v1/save"), 2);
}

INSTANTIATE_TEST_SUITE_P(Phases, ChampSelectEndingTest,
                         ::testing::Values("Lobby", "Matchmaking", "ReadyCheck", "None"));

// A dodge over the stream: the champion-select session is deleted and the
// phase goes back to the lobby; the default goes back at once.
TEST_F(WatcherTest, ADodgeOverTheStreamPutsTheDefaultBack) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, false));
  Then([this] { sim_->SetChampSelect(Draft(kAhri, true)); }, [this] { return ChampSelect(); });
  Then([this] { sim_->SetPhase("Lobby"); }, [this] { return Gameflow(); });
  Then([] {}, [] { return ChampSelectDeleted(); });
  Then([this] { sim_->Stop(); }, nullptr);

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_THAT(WatcherLines(),
              Contains("Default settings put back after champion select: confirmed"));
}

// Events queued before the catch-up reads describe an older state: a game
// that has ended and been followed up is not started again by them, and a
// late champion-select event does not end the game that runs.
TEST_F(WatcherTest, LateEventsOfAGameAreNotAppliedOverWhatIsKnown) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  std::optional<lolclient::SessionEvent> running;
  std::optional<lolclient::SessionEvent> launching;
  Then([&] { running = Gameflow(); }, [&] { return running; });
  Then(
      [&] {
        // What the game's launch looked like, queued late.
        launching = Gameflow();
        launching->gameflow->Phase = "GameStart";
      },
      [&] { return launching; });
  Then([this] { sim_->SetPhase("EndOfGame"); }, [this] { return Gameflow(); });
  Then([this] { sim_->SetPhase("None"); }, [this] { return Gameflow(); });
  Then([] {}, [&] { return running; });  // the game in progress, again
  Then([this] { sim_->Stop(); }, nullptr);

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[x]");
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied", "Game finished",
                  "Default settings put back after the game: confirmed", kNoGame));
}

// Changes the client pushed before a read's answer reach the watcher after
// it: at the stream's opening, the moments before a game (already received
// when the catch-up read is answered), or later, pushed out of turn. None of
// them ends the game that runs: only a read made to confirm a look outside
// the game would, and it shows the game. The game goes on to its real end,
// with its report and the default put back once.
struct StaleCase {
  const char* name;
  std::vector<const char*> phases;  // the client's moments before the game
  bool beforeCatchUp;               // received by the catch-up read's answer
};

class StaleEventsTest : public WatcherTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleEventsTest, DoNotEndTheGameThatRuns) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  std::vector<lolclient::SessionEvent> stale;
  for (const char* phase : GetParam().phases) {
    if (std::string(phase) == "ChampSelect") {
      sim_->SetChampSelect(Draft(kAhri, true));
      stale.push_back(*Gameflow());
      stale.push_back(*ChampSelect());
    } else {
      sim_->SetPhase(phase);
      stale.push_back(*Gameflow());
    }
  }
  sim_->StartGame(kAhri);
  if (GetParam().beforeCatchUp) {
    for (lolclient::SessionEvent& event : stale) script_->received.push_back(std::move(event));
  } else {
    for (const lolclient::SessionEvent& event : stale) {
      Then([] {}, [event] { return event; });
    }
  }
  Then(
      [this] {
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
        sim_->SetPhase("EndOfGame");
      },
      [this] { return Gameflow(); });
  Then([this] { sim_->Stop(); }, nullptr);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = StreamWatcher(nullptr, out);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Game started. Chosen champ: Ahri", "Champion settings applied", "Game finished",
                  "Default settings put back after the game: confirmed", kNoGame));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_TRUE(script_->received.empty());
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(
    Watcher, StaleEventsTest,
    ::testing::Values(StaleCase{"LobbyBeforeTheCatchUp", {"Lobby"}, true},
                      StaleCase{
                          "LobbyThenChampSelectBeforeTheCatchUp", {"Lobby", "ChampSelect"}, true},
                      StaleCase{"MatchmakingBeforeTheCatchUp", {"Lobby", "Matchmaking"}, true},
                      StaleCase{"ReadyCheckBeforeTheCatchUp", {"Lobby", "ReadyCheck"}, true},
                      StaleCase{"LobbyOutOfTurn", {"Lobby"}, false},
                      StaleCase{"ReadyCheckOutOfTurn", {"ReadyCheck"}, false}),
    [](const ::testing::TestParamInfo<StaleCase>& param) { return std::string(param.param.name); });

// An event of a subscribed session that no longer decodes (a client update
// changed its shape) is answered by a read of that session: the game's
// start is seen at once, not at the next safety read a minute later.
TEST_F(WatcherTest, AnEventThatDoesNotDecodeIsReadInstead) {
  Store("ahri", FullDocument("[z]"));
  Then([this] { sim_->StartGame(kAhri); },
       []() -> std::optional<lolclient::SessionEvent> {
         lolclient::SessionEvent event;
         event.resource = lolclient::SessionEvent::Resource::kGameflow;
         event.unreadable = Error("event data: phase: not a string");
         return event;
       });
  Then([this] { sim_->Stop(); }, nullptr);

  Background watcher = StreamWatcher();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(WatcherLines(), ElementsAre(kNoGame, "Game started. Chosen champ: Ahri",
                                          "Champion settings applied"));
  // The catch-up read, then the read in place of the event; the only other
  // wait is the one for the second read after the opening, during the game,
  // which finds the client gone.
  EXPECT_EQ(Count("GET", kSessionPath), 2);
  EXPECT_THAT(script_->idleWaits,
              ElementsAre(std::chrono::milliseconds(0), std::chrono::milliseconds(2000)));
}

// Orvik was closed during a game and is started after it: the journal left
// on disk finishes the game at the first look. When the client still holds
// the set written for the game, the default goes back; when the player has
// changed the settings meanwhile, that is reported for "/keep" and left.
class EndNotSeenTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EndNotSeenTest, IsFinishedAtTheFirstLook) {
  const bool changedByHand = GetParam();
  const std::string path = home_.Join(journal::kFileName);
  ASSERT_NO_FATAL_FAILURE(GameStartedByAnEarlierRun(path));
  sim_->SetPhase("EndOfGame");
  if (changedByHand) sim_->SetInputSetting("GameEvents", "evtCastSpell2", "[Alt][e]");
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->Stop();
  };
  auto journal = std::make_shared<journal::Journal>(journal::Journal::Open(path));
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = Background(
      *client_, *db_, summoner_, champions_,
      [this](std::chrono::seconds duration) { Sleep(duration); }, kept, out, nullptr, nullptr,
      kEarlyRequestTimeoutHere, journal);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(log_.Messages(), Contains("The game with Ahri ended while Orvik was not running"));
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
  if (changedByHand) {
    EXPECT_THAT(PatchBodies(), IsEmpty());
    EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell2"], "[Alt][e]");
    ASSERT_TRUE(kept->Get().has_value());
    EXPECT_EQ(kept->Get()->champion, "Ahri");
    EXPECT_THAT(ReadAllOf(out),
                StartsWith("Settings changed while Orvik was not running, after the game with "
                           "Ahri. Type \"/keep\""));
  } else {
    EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("default.json")));
    EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[x]");
    EXPECT_EQ(ReadAllOf(out), "");
  }
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(ByHand, EndNotSeenTest, ::testing::Bool());

// Orvik started again while the game it applied still runs: no second
// apply, and the game's end is compared with what the first run read back,
// or with the set it wrote when it ended before recording the read-back.
class StartedByAnEarlierRunTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StartedByAnEarlierRunTest, IsNotAppliedAgain) {
  const std::string path = home_.Join(journal::kFileName);
  ASSERT_NO_FATAL_FAILURE(GameStartedByAnEarlierRun(path, /*readBackRecorded=*/GetParam()));
  ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->SetPhase("EndOfGame");
    if (n == 2) sim_->Stop();
  };
  auto journal = std::make_shared<journal::Journal>(journal::Journal::Open(path));
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = Background(
      *client_, *db_, summoner_, champions_,
      [this](std::chrono::seconds duration) { Sleep(duration); }, nullptr, out, nullptr, nullptr,
      kEarlyRequestTimeoutHere, journal);
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("default.json")));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_THAT(
      WatcherLines(),
      ElementsAre("Game finished", "Default settings put back after the game: confirmed", kNoGame));
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(ReadBackRecorded, StartedByAnEarlierRunTest, ::testing::Bool());

// The set an earlier run put in is known to the console as put in by Orvik
// (so that "default" typed now does not save it as the default): when this
// run picks the game up while it runs, and when the game ended while Orvik
// was closed and the set stays (the player changed a key since).
class PutInByAnEarlierRunTest : public WatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PutInByAnEarlierRunTest, IsKnownToTheConsole) {
  const bool endedWhileAway = GetParam();
  const std::string path = home_.Join(journal::kFileName);
  ASSERT_NO_FATAL_FAILURE(GameStartedByAnEarlierRun(path));
  if (endedWhileAway) {
    sim_->SetPhase("EndOfGame");
    sim_->SetInputSetting("GameEvents", "evtCastSpell2", "[Alt][e]");
  }
  on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Background watcher = Background(
      *client_, *db_, summoner_, champions_,
      [this](std::chrono::seconds duration) { Sleep(duration); }, kept, out, nullptr, nullptr,
      kEarlyRequestTimeoutHere, std::make_shared<journal::Journal>(journal::Journal::Open(path)));
  ASSERT_FALSE(watcher.Loop());

  std::optional<aftergame::PutIn> last = kept->LastPutIn();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->champion, "Ahri");
  EXPECT_EQ(last->set, "Ahri");
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[z]");
  plog::Flush();  // the report is written by the log's writer
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(EndedWhileAway, PutInByAnEarlierRunTest, ::testing::Bool());

// A start's apply that the client refused leaves the client as it was, so
// the next pass (the same journal) applies the set again rather than taking
// the game as started.
TEST_F(WatcherTest, AFailedStartApplyIsMadeAgainByTheNextPass) {
  Store("ahri", kAhriDocument);
  sim_->SetPatchMode(sim::PatchMode::kRefuse);
  sim_->StartGame(kAhri);
  auto journal = std::make_shared<journal::Journal>();
  auto watcher = [&] {
    return Background(
        *client_, *db_, summoner_, champions_,
        [this](std::chrono::seconds duration) { Sleep(duration); }, nullptr, stdout, nullptr,
        nullptr, kEarlyRequestTimeoutHere, journal);
  };

  ASSERT_FALSE(watcher().Loop());
  // Its outcome unknown: what the client held before it is kept.
  ASSERT_TRUE(journal->open().has_value());
  EXPECT_FALSE(journal->open()->readBack.has_value());
  EXPECT_TRUE(journal->open()->before.has_value());
  sim_->SetPatchMode(sim::PatchMode::kNormal);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->Stop();
  };
  ASSERT_FALSE(watcher().Loop());

  EXPECT_THAT(WatcherLines(), Contains("Game started. Chosen champ: Ahri").Times(2));
  ASSERT_TRUE(journal->open().has_value());
  EXPECT_EQ(journal->open()->stage, journal::Moment::kRunning);
  EXPECT_TRUE(journal->open()->readBack.has_value());
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[z]");
}

// Every mode of today's client, one row each: the player's champion gets
// its set before the game and the default goes back after it; where the
// player has no champion (Teamfight Tactics, spectating) nothing is written
// and the end is still seen.
class ModeTest : public WatcherTest,
                 public ::testing::WithParamInterface<const sim::GameModeRow*> {};

TEST_P(ModeTest, AppliesTheChampionsSetAndPutsTheDefaultBack) {
  const sim::GameModeRow& mode = *GetParam();
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetGameMode(&mode);
  // How the game comes, then its end.
  std::vector<std::function<void()>> steps;
  const bool played = mode.pick != sim::PickStyle::kNone;
  switch (mode.pick) {
    case sim::PickStyle::kDraft:
      sim_->SetChampSelect(Draft(kAhri, true));
      steps.push_back([this] { sim_->StartGame(kAhri); });
      break;
    case sim::PickStyle::kCards: {
      sim::ChampSelectState hand;
      hand.kind = sim::ChampSelectKind::kCards;
      hand.cards = {kNunu, kAhri};
      hand.champion_id = kAhri;  // the card taken
      sim_->SetChampSelect(hand);
      steps.push_back([this] { sim_->StartGame(kAhri); });
      break;
    }
    case sim::PickStyle::kGameLaunch:
      sim_->StartGame(kAhri, "GameStart");
      steps.push_back([this] { sim_->SetPhase("InProgress"); });
      break;
    case sim::PickStyle::kNone:
      if (mode.spectating) {
        sim_->Spectate();
      } else {
        sim_->StartGame(std::nullopt);
      }
      break;
  }
  steps.push_back([this] { sim_->SetPhase("EndOfGame"); });
  steps.push_back([this] { sim_->SetPhase("None"); });
  on_sleep_ = [&](int n, std::chrono::seconds) {
    if (n <= static_cast<int>(steps.size())) {
      steps[n - 1]();
    } else {
      sim_->Stop();
    }
  };

  Background watcher = WatcherWithSleep();
  Status status = watcher.Loop();

  ASSERT_FALSE(status);
  if (played) {
    ASSERT_THAT(PatchBodies(), Not(IsEmpty()));
    EXPECT_EQ(PatchBodies().front(), StoredBytes("ahri.json"));
    EXPECT_EQ(PatchBodies().back(), StoredBytes("default.json"));
    EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[x]");
    EXPECT_THAT(WatcherLines(), Contains("Game started. Chosen champ: Ahri"));
    EXPECT_THAT(WatcherLines(), Contains("Game finished"));
  } else {
    EXPECT_THAT(PatchBodies(), IsEmpty());
    EXPECT_THAT(WatcherLines(), Not(Contains(StartsWith("Game started"))));
    if (!mode.spectating) {
      EXPECT_THAT(log_.Messages(), Contains("Game finished before its champion was known"));
    }
  }
}

std::vector<const sim::GameModeRow*> AllModes() {
  std::vector<const sim::GameModeRow*> rows;
  for (const sim::GameModeRow& row : sim::GameModes()) rows.push_back(&row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(AllModes()),
                         [](const ::testing::TestParamInfo<const sim::GameModeRow*>& param) {
                           std::string name;
                           for (const char* c = param.param->name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A read that fails during a game (an error answer, a body that does not
// decode; a connection closed is retried once by the connection itself) ends
// the watcher; the next pass's watcher
// (the same journal and kept settings) picks the game up without writing
// its set again, so an in-game rebind survives and is reported after it.
class FailedReadTest : public WatcherTest, public ::testing::WithParamInterface<sim::ReadFault> {};

TEST_P(FailedReadTest, TheNextPassDoesNotApplyAgain) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) {
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetReadFault(1, GetParam(), std::chrono::milliseconds(50));
    }
  };
  auto journal = std::make_shared<journal::Journal>();
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto watcher = [&] {
    return Background(
        *client_, *db_, summoner_, champions_,
        [this](std::chrono::seconds duration) { Sleep(duration); }, kept, out, nullptr, nullptr,
        kEarlyRequestTimeoutHere, journal);
  };

  Status first = watcher().Loop();
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error().message(), StartsWith("failed to wait for game to end: "));
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 2) sim_->SetPhase("EndOfGame");
    if (n == 3) sim_->Stop();
  };
  Status second = watcher().Loop();

  ASSERT_FALSE(second);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  ASSERT_TRUE(kept->Get().has_value());
  EXPECT_EQ(kept->Get()->champion, "Ahri");
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedReadTest,
                         ::testing::Values(sim::ReadFault::kServerError, sim::ReadFault::kGarbage),
                         [](const ::testing::TestParamInfo<sim::ReadFault>& param) {
                           std::string name = sim::ReadFaultName(param.param);
                           return name == "500" ? std::string("ServerError") : name;
                         });

// ---- The journal through every ending ----

// What a step hook throws to stop the watcher between two steps.
struct Stopped {};

// Watchers on the test's clock (also for the stream's time, when `stream`)
// with a given journal.
class JournalWatcherTest : public WatcherTest {
 protected:
  Background Watcher(std::shared_ptr<journal::Journal> journal,
                     std::shared_ptr<aftergame::KeptSettings> kept = nullptr,
                     std::FILE* out = stdout, bool stream = false) {
    StreamOpener opener;
    if (stream) {
      script_->pass = [this](std::chrono::milliseconds duration) { now_ += duration; };
      opener = [this]() -> Result<std::unique_ptr<lolclient::EventStream>> {
        return std::unique_ptr<lolclient::EventStream>(new FakeEventStream(script_));
      };
    }
    return Background(
        *client_, *db_, summoner_, champions_,
        [this](std::chrono::seconds duration) { Sleep(duration); }, std::move(kept), out,
        std::move(opener), [this] { return now_; }, kEarlyRequestTimeoutHere, std::move(journal));
  }
  static lolclient::SessionEvent GameflowDeleted() {
    lolclient::SessionEvent event;
    event.resource = lolclient::SessionEvent::Resource::kGameflow;
    return event;
  }
  std::string Held() { return sim_->InputSettings()["GameEvents"]["evtCastSpell1"]; }
  // A game of Ahri (her set [z], the default [x]) with a rebind, whose
  // watcher, with the journal at `path`, is stopped at the step `point`
  // after the game's end.
  // Orvik started again over the journal at `path` until its first pause:
  // its status, what it printed, and what it keeps for "/keep".
  struct NextStart {
    Status status;
    std::string printed;
    std::optional<aftergame::Changed> kept;
  };
  NextStart StartAgain(const std::string& path) {
    on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };
    auto kept = std::make_shared<aftergame::KeptSettings>();
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    NextStart next;
    next.status =
        Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)), kept, out).Loop();
    next.printed = ReadAllOf(out);
    next.kept = kept->Get();
    std::fclose(out);
    return next;
  }
  void PlayAGameWithARebindStoppedAt(const std::string& path, const std::string& point) {
    Store("ahri", FullDocument("[z]"));
    Store("default", FullDocument("[x]"));
    sim_->StartGame(kAhri);
    on_sleep_ = [this](int n, std::chrono::seconds) {
      if (n == 1) {
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
        sim_->SetPhase("EndOfGame");
      }
    };
    Background watcher = Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)));
    watcher.SetStepHook([point](const char* reached) {
      if (reached == point) throw Stopped{};
    });
    EXPECT_THROW((void)watcher.Loop(), Stopped);
  }
};

// A moment without a session while a game runs (a pushed deletion, as from
// a client that restarts and has not found the game yet) is not the game's
// end: the same game seen again goes on, and its real end is reported and
// followed by the default, once.
TEST_F(JournalWatcherTest, NoSessionForAMomentIsNotTheGamesEnd) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  std::string heldWhileAway;
  Then([] {}, [] { return GameflowDeleted(); });
  Then(
      [&] {
        heldWhileAway = Held();
        ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      },
      [this] { return Gameflow(); });
  Then([this] { sim_->SetPhase("EndOfGame"); }, [this] { return Gameflow(); });
  Then([this] { sim_->Stop(); }, nullptr);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Status status = Watcher(std::make_shared<journal::Journal>(), nullptr, out, true).Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(heldWhileAway, "[z]");
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_THAT(WatcherLines(), Contains("Game finished").Times(1));
  plog::Flush();
  std::fclose(out);
}

// No session on the client that showed the game running (it has not
// restarted): one more read at once settles that the game is over.
TEST_F(JournalWatcherTest, NoSessionOnTheSameClientEndsTheGameAfterOneMoreLook) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  std::chrono::steady_clock::time_point awayFrom;
  std::optional<std::chrono::steady_clock::time_point> putBackAt;
  Then(
      [&] {
        awayFrom = now_;
        sim_->SetPhase("None");
      },
      [this] { return Gameflow(); });
  script_->onIdle = [&](int n) {
    if (!putBackAt && PatchBodies().size() == 2) putBackAt = now_;
    if (putBackAt || n > 100) sim_->Stop();
  };

  Status status = Watcher(std::make_shared<journal::Journal>(), nullptr, stdout, true).Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  ASSERT_TRUE(putBackAt.has_value());
  EXPECT_LT(*putBackAt - awayFrom, std::chrono::seconds(5));
  // The pushed deletion, then the read that settles it.
  EXPECT_EQ(Count("GET", kSessionPath), 2);
}

// A watcher of a new pass (the client restarted) that finds no session for
// a game that this run applied waits as long as a client takes to restart
// and find its game; no session for longer: the game is over.
TEST_F(JournalWatcherTest, NoSessionForLongAfterARestartIsTheGamesEnd) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  auto journal = std::make_shared<journal::Journal>();
  // The first pass applies and then loses the client.
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->SetReadFault(1, sim::ReadFault::kServerError);
  };
  ASSERT_FALSE(Watcher(journal).Loop());
  on_sleep_ = nullptr;
  // The client restarted: it listens on another port than the one the
  // game's entry names.
  ASSERT_TRUE(journal->open().has_value());
  journal::Entry entry = *journal->open();
  entry.client = "https://127.0.0.1:1/";
  journal->Record(std::move(entry));
  sim_->SetPhase("None");
  const std::chrono::steady_clock::time_point awayFrom = now_;
  std::optional<std::chrono::steady_clock::time_point> putBackAt;
  script_->onIdle = [&](int n) {
    if (!putBackAt && PatchBodies().size() == 2) putBackAt = now_;
    if (putBackAt || n > 100) sim_->Stop();
  };

  Status status = Watcher(journal, nullptr, stdout, true).Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json")));
  ASSERT_TRUE(putBackAt.has_value());
  EXPECT_GE(*putBackAt - awayFrom, kClientRestartWindow);
  EXPECT_LE(*putBackAt - awayFrom, kClientRestartWindow + std::chrono::minutes(2));
  EXPECT_THAT(log_.Messages(), Contains(HasSubstr("the game with Ahri is over")));
}

// Orvik started again during a game, while the client restarts and shows no
// session yet: the game that the earlier run applied is not over. It is
// picked up once the client has found it again, and its real end is
// reported, with the default put back once.
TEST_F(JournalWatcherTest, AGameOfAnEarlierRunWaitsForARestartingClient) {
  const std::string path = home_.Join(journal::kFileName);
  // Written against the client before its restart, on another port.
  ASSERT_NO_FATAL_FAILURE(GameStartedByAnEarlierRun(path, true, "https://127.0.0.1:1/"));
  // A minute of reads without a session, one a second.
  sim_->SetReadFault(60, sim::ReadFault::kNoSession);
  std::string heldWhileAway;
  bool ended = false;
  on_sleep_ = [this, &heldWhileAway, &ended](int n, std::chrono::seconds) {
    if (n == 30) heldWhileAway = Held();
    // Once the game has been seen again.
    if (!ended && Count("GET", kSessionPath) > 60) {
      ended = true;
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetPhase("EndOfGame");
    }
    if (PatchBodies().size() == 1 || n > 200) sim_->Stop();
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Status status =
      Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)), nullptr, out)
          .Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(heldWhileAway, "[z]");
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("default.json")));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_THAT(log_.Messages(), Not(Contains(HasSubstr("the game with Ahri is over"))));
  std::fclose(out);
}

// Orvik started again after a game that ended while it was closed, on the
// same client (the same address: it did not restart), which shows no
// session: the game is over once a second read says so too, and the default
// goes back at once, not after a restart's window.
TEST_F(JournalWatcherTest, AGameOfAnEarlierRunOnTheSameClientEndsAtOnce) {
  const std::string path = home_.Join(journal::kFileName);
  ASSERT_NO_FATAL_FAILURE(GameStartedByAnEarlierRun(path, true, client_->url()));
  sim_->SetPhase("None");
  // By the first pause the default is back.
  std::vector<std::string> atFirstPause;
  on_sleep_ = [this, &atFirstPause](int, std::chrono::seconds) {
    atFirstPause = PatchBodies();
    sim_->Stop();
  };

  Status status = Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path))).Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(atFirstPause, ElementsAre(StoredBytes("default.json")));
  EXPECT_THAT(sleeps_, ElementsAre(1));
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
}

// A new champion select (or a game launch) that ends the last one's entry
// starts afresh: the same champion locked in again, or a champion select
// whose id differs from its game's, still has its set written before the
// game launches, not the default that the ending put back.
TEST_F(JournalWatcherTest, ANewChampionSelectWithTheSameChampionIsWrittenAgain) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, true));
  std::string heldAtLaunch;
  // The next champion select comes without a look in between (a dodge and
  // a requeue pushed together).
  Then(
      [this] {
        sim_->SetPhase("None");
        sim_->SetChampSelect(Draft(kAhri, true));
      },
      [this] { return Gameflow(); });
  Then([] {}, [this] { return ChampSelect(); });
  Then(
      [&] {
        heldAtLaunch = Held();
        sim_->StartGame(kAhri, "GameStart");
      },
      [this] { return Gameflow(); });
  Then([this] { sim_->Stop(); }, nullptr);

  Status status = Watcher(std::make_shared<journal::Journal>(), nullptr, stdout, true).Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(heldAtLaunch, "[z]");
  EXPECT_THAT(PatchBodies(), ElementsAre(StoredBytes("ahri.json"), StoredBytes("default.json"),
                                         StoredBytes("ahri.json")));
}

TEST_F(JournalWatcherTest, AChampionSelectWhoseIdDiffersFromItsGamesStillLaunchesOnItsSet) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetGameMode(sim::FindGameMode("custom"));
  sim_->SetChampSelect(Draft(kAhri, false));
  std::string heldAtStart;
  Then([this] { sim_->SetChampSelect(Draft(kAhri, true)); },
       [this] {
         std::optional<lolclient::SessionEvent> event = ChampSelect();
         event->champSelect->GameID = 4242;  // not the game's id
         return event;
       });
  Then([this] { sim_->StartGame(kAhri, "GameStart"); }, [this] { return Gameflow(); });
  Then(
      [&] {
        heldAtStart = Held();
        sim_->SetPhase("InProgress");
      },
      [this] { return Gameflow(); });
  Then([this] { sim_->Stop(); }, nullptr);

  Status status = Watcher(std::make_shared<journal::Journal>(), nullptr, stdout, true).Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(heldAtStart, "[z]");
}

// An entry of another account (Orvik closed mid-game on one account and
// started on another) is not finished against this one: nothing written,
// nothing reported or kept, a line in the log; it stays for its account.
// A watcher whose summoner was empty (the client answered before the login)
// reads it before it judges the entry.
class AnotherAccountTest : public JournalWatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AnotherAccountTest, AGameOfAnotherAccountIsKeptForIt) {
  const std::string path = home_.Join(journal::kFileName);
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  const std::int64_t gameId = sim_->Session()["gameData"]["gameId"].get<std::int64_t>();
  sim_->SetInputSetting("GameEvents", "evtCastSpell1", "[z]");
  journal::Entry entry;
  entry.gameId = gameId;
  entry.stage = journal::Moment::kRunning;
  entry.champion = entry.set = "Ahri";
  entry.readBack = *client_->GetGameSettings();
  entry.puuid = "another-account";
  journal::Journal::Open(path).Record(entry);
  sim_->SetPhase("EndOfGame");
  if (GetParam()) summoner_ = summoner::Summoner();
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->Stop();
  };
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Status status =
      Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)), kept, out).Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(PatchBodies(), IsEmpty());
  EXPECT_EQ(ReadAllOf(out), "");
  EXPECT_FALSE(kept->Get().has_value());
  EXPECT_THAT(log_.Messages(), Contains("Orvik's record of the game with Ahri belongs to another "
                                        "account; it is kept for that account"));
  journal::Journal again = journal::Journal::Open(path);
  again.Claim("another-account");
  ASSERT_TRUE(again.open().has_value());
  EXPECT_EQ(again.open()->gameId, gameId);
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(SummonerEmptyAtFirst, AnotherAccountTest, ::testing::Bool());

// A start's apply whose PATCH the client took but whose answer failed (an
// answer other than 200, or none): the next pass looks before writing again,
// finds a rebind made meanwhile (the client holds neither the set nor what
// it held before) and leaves it; the game's end reports it.
class TakenStartApplyTest : public JournalWatcherTest,
                            public ::testing::WithParamInterface<sim::PatchMode> {};

TEST_P(TakenStartApplyTest, IsNotWrittenAgainOverARebind) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetPatchMode(GetParam());
  sim_->StartGame(kAhri);
  auto journal = std::make_shared<journal::Journal>();
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  ASSERT_FALSE(Watcher(journal, kept, out).Loop());
  EXPECT_EQ(Held(), "[z]");
  // Sent once, or twice when the connection tries a closed one again.
  const std::vector<std::string> firstPass = PatchBodies();
  ASSERT_THAT(firstPass, Not(IsEmpty()));
  EXPECT_THAT(firstPass, Each(StoredBytes("ahri.json")));
  ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
  sim_->SetPatchMode(sim::PatchMode::kNormal);
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->SetPhase("EndOfGame");
    if (n == 2) sim_->Stop();
  };
  ASSERT_FALSE(Watcher(journal, kept, out).Loop());

  // Only the default after the game: nothing written over the rebind.
  const std::vector<std::string> all = PatchBodies();
  ASSERT_EQ(all.size(), firstPass.size() + 1);
  EXPECT_TRUE(all.back() == StoredBytes("default.json"));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  ASSERT_TRUE(kept->Get().has_value());
  EXPECT_EQ(kept->Get()->champion, "Ahri");
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Answers, TakenStartApplyTest,
                         ::testing::Values(sim::PatchMode::kNoContent,
                                           sim::PatchMode::kLostAnswer));

// Orvik stopped at each point between two steps of a whole game (lock-in,
// start, the after-game step), the game going on to its end meanwhile:
// the next start finishes it right. No report of Orvik's own writes, no
// "/keep" offered, the default in the client, the journal closed.

constexpr const char* kStepPoints[] = {
    "early apply recorded",     "early apply patched",      "early apply read back recorded",
    "early apply saved",        "start recorded",           "start patched",
    "start read back recorded", "after-game step recorded", "default put back",
    "saved to the account",     "after-game step closed",
};

class StopAtEachStepTest : public JournalWatcherTest,
                           public ::testing::WithParamInterface<const char*> {
 protected:
  // The game's course, one step per call; false once it has ended.
  bool Advance() {
    const std::string phase = sim_->Phase();
    if (phase == "ChampSelect") {
      sim_->StartGame(kAhri, "GameStart");
    } else if (phase == "GameStart") {
      sim_->SetPhase("InProgress");
    } else if (phase == "InProgress") {
      sim_->SetPhase("EndOfGame");
    } else {
      return false;
    }
    return true;
  }
};

TEST_P(StopAtEachStepTest, TheNextStartFinishesTheGameRight) {
  const std::string point = GetParam();
  const std::string path = home_.Join(journal::kFileName);
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetInputSetting("GameEvents", "evtCastSpell1", "[x]");  // as the last game left it
  sim_->SetChampSelect(Draft(kAhri, true));
  std::vector<std::string> points;
  bool stopped = false;
  {
    Background watcher = Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)));
    watcher.SetStepHook([&](const char* reached) {
      points.push_back(reached);
      if (reached == point) throw Stopped{};
    });
    on_sleep_ = [this](int, std::chrono::seconds) { Advance(); };
    try {
      (void)watcher.Loop();
    } catch (const Stopped&) {
      stopped = true;
    }
  }
  ASSERT_TRUE(stopped) << "never reached: " << point;
  while (Advance()) {
  }
  const size_t patchesBefore = PatchBodies().size();

  // The next start, after the game.
  on_sleep_ = [this](int, std::chrono::seconds) { sim_->Stop(); };
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  Status status =
      Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)), kept, out).Loop();

  ASSERT_FALSE(status);
  EXPECT_EQ(ReadAllOf(out), "");
  EXPECT_FALSE(kept->Get().has_value());
  EXPECT_EQ(Held(), "[x]");
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
  // At most the default goes in once more.
  EXPECT_LE(PatchBodies().size(), patchesBefore + 1);
  for (size_t i = patchesBefore; i < PatchBodies().size(); ++i) {
    EXPECT_EQ(PatchBodies()[i], StoredBytes("default.json"));
  }
  plog::Flush();
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(Points, StopAtEachStepTest, ::testing::ValuesIn(kStepPoints),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name;
                           for (const char* c = param.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// Stopped right after the default went back, after a game with a rebind:
// the report's offer died with the run, so the next start makes it again
// (from what the client held at the end), without writing anything. A
// change the player made to the default before that start is made between
// games: it stays, and is not reported as the game's.
class StopAfterTheDefaultWentBackTest : public JournalWatcherTest,
                                        public ::testing::WithParamInterface<bool> {};

TEST_P(StopAfterTheDefaultWentBackTest, OffersTheGamesChangeAgain) {
  const bool changedByHand = GetParam();
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, "default put back");
  if (changedByHand) sim_->SetInputSetting("GameEvents", "evtCastSpell3", "[Alt][q]");
  const std::string spell3 = sim_->InputSettings()["GameEvents"]["evtCastSpell3"];
  const size_t patches = PatchBodies().size();

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_EQ(next.printed, kRebindReport);
  ASSERT_TRUE(next.kept.has_value());
  EXPECT_EQ(next.kept->champion, "Ahri");
  EXPECT_EQ(Held(), "[x]");
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell3"], spell3);
  EXPECT_EQ(PatchBodies().size(), patches);
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
}

INSTANTIATE_TEST_SUITE_P(ChangedByHand, StopAfterTheDefaultWentBackTest, ::testing::Bool());

// Stopped in the after-game step after its report, which "/keep" answered
// (for the champion, or as the default) before the stop: the next start
// offers nothing again and leaves the default in the client, whether the
// stop came before the default went back or after it. A change the player
// made to the default after it went back stays, unless "/keep" replaced
// the default.
struct KeptBeforeAStop {
  const char* point;
  const char* keptAs;
  bool changedByHand = false;
  // "/keep" laid the game's change over a set saved again since the game
  // (aftergame/keep.h), so the set holds more than the game's end.
  bool overASetChangedSince = false;
};

class KeptBeforeAStopTest : public JournalWatcherTest,
                            public ::testing::WithParamInterface<KeptBeforeAStop> {};

TEST_P(KeptBeforeAStopTest, IsNotOfferedAgain) {
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, GetParam().point);
  const std::optional<journal::Entry> open = journal::Journal::Open(path).open();
  ASSERT_TRUE(open.has_value() && open->atEnd.has_value());
  if (GetParam().overASetChangedSince) {
    Result<std::optional<gamesettings::GameSettings>> since = db_->GetSettings(GetParam().keptAs);
    ASSERT_TRUE(since && since->has_value());
    std::optional<gamesettings::Section>& events = (**since)["GameEvents"];
    ASSERT_TRUE(events.has_value());
    (*events)["evtCastSpell4"] = json::Value("[F4]");
    ASSERT_TRUE(open->readBack.has_value());
    const aftergame::Changed changed{open->champion, open->set, *open->readBack, **open->atEnd,
                                     gamesettings::GetChanges(*open->readBack, *open->atEnd)};
    ASSERT_TRUE(db_->PutSettings(GetParam().keptAs, aftergame::LayOverChanges(*since, changed)));
  } else {
    ASSERT_TRUE(db_->PutSettings(GetParam().keptAs, *open->atEnd));  // what "/keep" saved once
  }
  if (GetParam().changedByHand) sim_->SetInputSetting("GameEvents", "evtCastSpell3", "[Alt][q]");

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_EQ(next.printed, "");
  EXPECT_FALSE(next.kept.has_value());
  // The default: the one before the game, or the game's settings kept as it.
  const bool asDefault = std::string(GetParam().keptAs) == "default";
  EXPECT_EQ(Held(), asDefault ? "[z]" : "[x]");
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell2"] == "[Alt][e]", asDefault);
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell3"] == "[Alt][q]",
            GetParam().changedByHand);
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
}

INSTANTIATE_TEST_SUITE_P(Stops, KeptBeforeAStopTest,
                         ::testing::Values(KeptBeforeAStop{"after-game step recorded", "ahri"},
                                           KeptBeforeAStop{"default put back", "ahri"},
                                           KeptBeforeAStop{"default put back", "default"},
                                           KeptBeforeAStop{"default put back", "ahri", true},
                                           KeptBeforeAStop{"default put back", "ahri", false,
                                                           true}));

// Stopped once the after-game step was over, after a game with a rebind
// (the player closed Orvik right after its report): the next start makes
// the offer again, as the game's, unless "/keep" answered it before the
// stop.
class OfferAfterTheStepTest : public JournalWatcherTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(OfferAfterTheStepTest, IsMadeAgainUnlessKept) {
  const bool keptBefore = GetParam();
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, "after-game step closed");
  journal::Journal stopped = journal::Journal::Open(path);
  EXPECT_FALSE(stopped.open().has_value());
  std::optional<journal::Offer> offer = stopped.TakeInheritedOffer();
  ASSERT_TRUE(offer.has_value() && offer->entry.atEnd.has_value());
  if (keptBefore) {
    ASSERT_TRUE(db_->PutSettings("ahri", *offer->entry.atEnd));
  }
  EXPECT_EQ(Held(), "[x]");
  const size_t patches = PatchBodies().size();

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_EQ(next.printed, keptBefore ? "" : kRebindReport);
  EXPECT_EQ(next.kept.has_value(), !keptBefore);
  EXPECT_EQ(PatchBodies().size(), patches);
}

INSTANTIATE_TEST_SUITE_P(KeptBefore, OfferAfterTheStepTest, ::testing::Bool());

// The offer of a game's report stands until the next game starts: a run
// that saw a lock-in and a dodge, or a start before the player has logged
// in (the summoner not known yet), leaves it to be made again.
struct OfferStandsCase {
  const char* name;
  bool dodgeBetween;        // a run between: a lock-in, a dodge, a stop
  bool startedBeforeLogin;  // the next start knows no summoner yet
};

class OfferStandsTest : public JournalWatcherTest,
                        public ::testing::WithParamInterface<OfferStandsCase> {};

TEST_P(OfferStandsTest, UntilTheNextGame) {
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, "after-game step closed");
  if (GetParam().dodgeBetween) {
    sim_->SetChampSelect(Draft(kAhri, true));
    const int pauses = static_cast<int>(sleeps_.size());
    on_sleep_ = [this, pauses](int n, std::chrono::seconds) {
      if (n == pauses + 1) sim_->SetPhase("Lobby");
      if (n == pauses + 2) throw Stopped{};
    };
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Background between =
        Watcher(std::make_shared<journal::Journal>(journal::Journal::Open(path)), nullptr, out);
    EXPECT_THROW((void)between.Loop(), Stopped);
    EXPECT_EQ(ReadAllOf(out), kRebindReport);  // made again by that run
    std::fclose(out);
    EXPECT_THAT(WatcherLines(), Contains("Default settings put back after champion select: "
                                         "confirmed"));
  }
  if (GetParam().startedBeforeLogin) summoner_ = summoner::Summoner();

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_EQ(next.printed, kRebindReport);
  ASSERT_TRUE(next.kept.has_value());
  EXPECT_EQ(next.kept->champion, "Ahri");
}

INSTANTIATE_TEST_SUITE_P(Journal, OfferStandsTest,
                         ::testing::Values(OfferStandsCase{"ALockInAndADodge", true, false},
                                           OfferStandsCase{"AStartBeforeTheLogin", false, true}),
                         [](const ::testing::TestParamInfo<OfferStandsCase>& param) {
                           return std::string(param.param.name);
                         });

// Stopped once the after-game step was recorded (what the client held at
// the game's end), before the default went back, after a game with a
// rebind: the next start knows the change as the game's and finishes the
// step as a normal ending: one report, "/keep" offered, the default back.
TEST_F(JournalWatcherTest, AStopAfterTheEndWasRecordedFinishesTheStep) {
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, "after-game step recorded");
  ASSERT_TRUE(journal::Journal::Open(path).open().has_value());
  EXPECT_TRUE(journal::Journal::Open(path).open()->ending);
  EXPECT_NE(Held(), "[x]");
  const size_t patches = PatchBodies().size();

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_EQ(next.printed, kRebindReport);
  ASSERT_TRUE(next.kept.has_value());
  EXPECT_EQ(next.kept->champion, "Ahri");
  EXPECT_EQ(Held(), "[x]");
  ASSERT_EQ(PatchBodies().size(), patches + 1);
  EXPECT_EQ(PatchBodies().back(), StoredBytes("default.json"));
  EXPECT_FALSE(journal::Journal::Open(path).open().has_value());
}

// Stopped once the game's end was recorded, before the default went back,
// and a key changed by hand before the next start: the report lists what
// "/keep" would save, the game's rebind with the later change, not the
// later change alone.
TEST_F(JournalWatcherTest, AChangeAfterAStopInTheEndingIsReportedWithTheGames) {
  const std::string path = home_.Join(journal::kFileName);
  PlayAGameWithARebindStoppedAt(path, "after-game step recorded");
  sim_->SetInputSetting("GameEvents", "evtCastSpell3", "[Alt][d]");

  NextStart next = StartAgain(path);

  ASSERT_FALSE(next.status);
  EXPECT_THAT(next.printed, HasSubstr("CastSpell2: [s] -> [Alt][e]\n"));
  EXPECT_THAT(next.printed, HasSubstr("CastSpell3: [d] -> [Alt][d]\n"));
  ASSERT_TRUE(next.kept.has_value());
  ASSERT_EQ(next.kept->changes.count("GameEvents"), 1u);
  EXPECT_EQ(next.kept->changes.at("GameEvents").size(), 2u);
}

// The default refused at the game's end (a 500) is written again until it
// goes in, over the stream as when polling, with one report and one line
// for the failure; a champion select that begins first ends the retries
// (its lock-in writes the champion's set).
struct RefusedPutBackCase {
  const char* name;
  bool stream;
  bool nextChampSelect;
};

class RefusedPutBackTest : public JournalWatcherTest,
                           public ::testing::WithParamInterface<RefusedPutBackCase> {};

TEST_P(RefusedPutBackTest, IsWrittenAgain) {
  const RefusedPutBackCase& c = GetParam();
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  const auto end = [this] {
    ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
    sim_->SetPatchMode(sim::PatchMode::kRefuse);
    sim_->SetPhase("EndOfGame");
  };
  // Once the game's set and one refused default went in: the client takes
  // writes again, or a champion select begins while it still refuses.
  bool moved = false;
  auto journal = std::make_shared<journal::Journal>();
  const auto next = [&, this](int n) {
    if (!moved && PatchBodies().size() >= 2) {
      moved = true;
      if (c.nextChampSelect) {
        // Still refusing: the lock-in's write is tried, the default's no more.
        sim_->SetPhase("None");
        sim_->SetChampSelect(Draft(kAhri, true));
        if (c.stream) Then([] {}, [this] { return Gameflow(); });
        if (c.stream) Then([] {}, [this] { return ChampSelect(); });
      } else {
        sim_->SetPatchMode(sim::PatchMode::kNormal);
      }
    }
    const std::vector<std::string> patches = PatchBodies();
    const bool done = c.nextChampSelect
                          ? patches.size() >= 3 && patches.back() == StoredBytes("ahri.json")
                          : !journal->open().has_value();
    if ((moved && done) || n > 200) sim_->Stop();
  };
  if (c.stream) {
    Then(end, [this] { return Gameflow(); });
    script_->onIdle = next;
  } else {
    on_sleep_ = [&](int n, std::chrono::seconds) {
      if (n == 1) end();
      next(n);
    };
  }
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Status status = Watcher(journal, nullptr, out, c.stream).Loop();

  ASSERT_FALSE(status);
  // The game's set, the refused default (written again while refused, in
  // polling), then what the client holds at the end.
  const std::vector<std::string> patches = PatchBodies();
  ASSERT_GE(patches.size(), 3u);
  ASSERT_LE(patches.size(), 4u);
  EXPECT_EQ(patches[0], StoredBytes("ahri.json"));
  EXPECT_EQ(patches[1], StoredBytes("default.json"));
  EXPECT_EQ(patches.back(), StoredBytes(c.nextChampSelect ? "ahri.json" : "default.json"));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_THAT(
      log_.Messages(),
      Contains(StartsWith("Unable to put the default settings back after the game: ")).Times(1));
  if (c.nextChampSelect) {
    EXPECT_THAT(log_.Messages(), Contains("The default settings did not go back after the game "
                                          "with Ahri before the next one"));
  } else {
    EXPECT_THAT(WatcherLines(), Contains("Default settings put back after the game: confirmed"));
    EXPECT_FALSE(journal->open().has_value());
  }
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, RefusedPutBackTest,
    ::testing::Values(RefusedPutBackCase{"Polling", false, false},
                      RefusedPutBackCase{"OverTheStream", true, false},
                      RefusedPutBackCase{"ANewChampionSelectFirst", false, true},
                      RefusedPutBackCase{"ANewChampionSelectFirstOverTheStream", true, true}),
    [](const ::testing::TestParamInfo<RefusedPutBackCase>& param) {
      return std::string(param.param.name);
    });

// A read of the settings that fails once is made again: at the start it
// does not end the watcher (the set goes in at once, not a pass later), and
// after the game the rebind is reported, not lost under the default.
class AFailedReadIsMadeAgainTest : public JournalWatcherTest,
                                   public ::testing::WithParamInterface<bool> {};

TEST_P(AFailedReadIsMadeAgainTest, AndTheGameGoesOnAsUsual) {
  const bool atStart = GetParam();
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->StartGame(kAhri);
  if (atStart) sim_->SetSettingsReadFaults(1);
  on_sleep_ = [this, atStart](int n, std::chrono::seconds) {
    if (n == 1) {
      EXPECT_EQ(Held(), "[z]");
      ASSERT_TRUE(sim_->RebindInGame("GameEvents", "evtCastSpell2", "[Alt][e]"));
      sim_->SetPhase("EndOfGame");
      if (!atStart) sim_->SetSettingsReadFaults(1);
    }
    if (n == 2) sim_->Stop();
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);

  Status status = Watcher(std::make_shared<journal::Journal>(), nullptr, out).Loop();

  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(), Not(HasSubstr("unable to change game settings")));
  EXPECT_EQ(ReadAllOf(out), kRebindReport);
  EXPECT_EQ(Held(), "[x]");
  std::fclose(out);
}

INSTANTIATE_TEST_SUITE_P(AtStart, AFailedReadIsMadeAgainTest, ::testing::Bool());

// The table above names every point of a whole game.
TEST_F(JournalWatcherTest, EveryStepPointOfAGameIsInTheTable) {
  Store("ahri", FullDocument("[z]"));
  Store("default", FullDocument("[x]"));
  sim_->SetChampSelect(Draft(kAhri, true));
  std::vector<std::string> points;
  Background watcher = Watcher(std::make_shared<journal::Journal>());
  watcher.SetStepHook([&](const char* reached) { points.push_back(reached); });
  on_sleep_ = [this](int n, std::chrono::seconds) {
    if (n == 1) sim_->StartGame(kAhri, "GameStart");
    if (n == 2) sim_->SetPhase("InProgress");
    if (n == 3) sim_->SetPhase("EndOfGame");
    if (n == 4) sim_->Stop();
  };
  ASSERT_FALSE(watcher.Loop());
  EXPECT_THAT(points, ElementsAreArray(kStepPoints));
}

}  // namespace
}  // namespace orvik::background
