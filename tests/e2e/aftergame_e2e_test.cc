// What the orvik program does around a game against the simulated client:
// the default set goes back after the game, a rebind made during the game is
// reported and kept with "/keep", the client is asked to save its settings
// to the account after each write outside a game, a capture waits until the
// client has loaded the player's settings, and a reconnect is no end.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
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
using ::testing::IsEmpty;
using ::testing::Not;

// The margins of every wait are for a loaded machine.
constexpr auto kWait = 40s;
constexpr const char* kPrompt = kConsolePrompt;
constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";
constexpr char kSavePath[] = "/lol-game-settings/v1/save";
constexpr char kReportHeading[] =
    "Settings changed during the game with Ahri. Type \"/keep\" to save these settings for Ahri "
    "(\"/keep default\" saves them as your default):";

// Stored sets, in the store's canonical encoding. Each changes the
// simulator's starting settings, so every write is confirmed at once.
constexpr char kAhriDocument[] =
    R"({"GameEvents":{"evtCastSpell1":"[z]","evtCastSpell2":"[Ctrl][w]"}})";
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";

class AfterGameE2eTest : public OrvikTest {
 protected:
  // Starts orvik over a store holding Ahri's set and the default set.
  void StartWithSets() {
    ASSERT_NO_FATAL_FAILURE(StoreSet("ahri", kAhriDocument));
    ASSERT_NO_FATAL_FAILURE(StoreSet("default", kDefaultDocument));
    ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
    ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
    ASSERT_TRUE(WaitForLog(0, "No game started")) << orvik_->Tail();
    ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
  }

  // Whether a log line from line `first` on matches `pattern` already.
  bool WaitForLogNow(size_t first, const std::string& pattern) {
    const std::regex re(pattern);
    const std::vector<std::string> lines = orvik_->Lines(Stream::kStderr);
    for (size_t i = first; i < lines.size(); ++i) {
      if (std::regex_search(lines[i], re)) return true;
    }
    return false;
  }

  // Plays a game of Ahri up to the confirmation of her set. The game
  // starts only once orvik has subscribed to the event stream and made its
  // catch-up reads: a change made before would reach it only with the
  // once-a-minute safety read, and one made during them as a late change.
  void StartGame() {
    ASSERT_TRUE(sim_->WaitUntilCaughtUp(0, kWait)) << sim_->process().Tail();
    const size_t log = orvik_->LineCount(Stream::kStderr);
    ASSERT_TRUE(sim_->Command("game 103"));
    ASSERT_TRUE(WaitForLog(log, "Champion settings applied")) << orvik_->Tail();
    ASSERT_TRUE(
        WaitForLog(log, "Successfully patched game settings|Game settings already in place"))
        << orvik_->Tail();
  }

  // Ends the game and waits until the default is back and saved.
  void EndGame() {
    const size_t log = orvik_->LineCount(Stream::kStderr);
    const size_t saves = Saves();
    ASSERT_TRUE(sim_->Command("end 0"));
    ASSERT_TRUE(WaitForLog(log, "Game finished")) << orvik_->Tail();
    ASSERT_TRUE(WaitForLog(log, "Default settings put back after the game: confirmed"))
        << orvik_->Tail();
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (Saves() == saves && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(Saves(), saves) << orvik_->Tail();
  }

  size_t Saves() {
    std::vector<std::string> writes = Writes();
    return static_cast<size_t>(std::count(writes.begin(), writes.end(), "SAVE"));
  }

  // The writes and saves the client received, in order: "PATCH <body>" and
  // "SAVE".
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const nlohmann::json& r : sim_->Requests("lcu")) {
      const std::string method = r.value("method", "");
      const std::string path = r.value("path", "");
      if (method == "PATCH" && path == kSettingsPath)
        writes.push_back("PATCH " + r.value("body", ""));
      if (method == "POST" && path == kSavePath) writes.push_back("SAVE");
    }
    return writes;
  }
};

const std::string kPatchAhri = std::string("PATCH ") + kAhriDocument;
const std::string kPatchDefault = std::string("PATCH ") + kDefaultDocument;

// Lock-in, game, end, /apply: every PATCH but the one of the running game is
// followed by a save; after the game the default goes back; with no rebind
// there is no report.
TEST_F(AfterGameE2eTest, DefaultGoesBackAndEveryWriteOutsideAGameIsSaved) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets());
  size_t log = orvik_->LineCount(Stream::kStderr);
  ASSERT_TRUE(sim_->Command("champ-select draft"));
  ASSERT_TRUE(sim_->Command("lock-in 103"));
  ASSERT_TRUE(WaitForLog(log, "Applied Ahri's settings at lock-in: confirmed")) << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_NO_FATAL_FAILURE(EndGame());
  EXPECT_THAT(Type("/apply ahri"), ElementsAre("Settings \"ahri\" applied: the client took them"));

  EXPECT_THAT(Writes(), ElementsAre(kPatchAhri, "SAVE",     // lock-in
                                    kPatchAhri,             // the game: already in place
                                    kPatchDefault, "SAVE",  // after the game
                                    kPatchAhri, "SAVE"));   // /apply
  EXPECT_THAT(orvik_->Lines(Stream::kStdout), Not(Contains(HasSubstr("changed during the game"))));
  EXPECT_THAT(Type("/keep"),
              ElementsAre("Nothing to keep: no settings were changed during the last game"));
}

// Sets captured from the client at the console, as a player makes them:
// whole documents, so reports show only what changed.
TEST_F(AfterGameE2eTest, RebindDuringTheGameIsReportedAndKeptWithHistory) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
  ASSERT_TRUE(orvik_->WriteLine(""));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [z]"));
  EXPECT_THAT(Type("Ahri"), Contains("CastSpell1: [a] -> [z]"));
  const std::string ahri = Stored("ahri");
  EXPECT_THAT(Type("/keep"),
              ElementsAre("Nothing to keep: no settings were changed during the last game"));

  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(sim_->Command("rebind GameEvents evtCastSpell2 [Alt][e]"));
  const size_t out = orvik_->LineCount(Stream::kStdout);
  ASSERT_NO_FATAL_FAILURE(EndGame());
  std::optional<size_t> heading = WaitForOutput(out, kReportHeading);
  ASSERT_TRUE(heading) << orvik_->Tail();
  const std::vector<std::string> lines = orvik_->Lines(Stream::kStdout);
  ASSERT_GT(lines.size(), *heading + 2);
  EXPECT_EQ(lines[*heading + 1], "CastSpell2: [s] -> [Alt][e]");
  EXPECT_EQ(lines[*heading + 2], "");
  EXPECT_EQ(Writes().back(), "SAVE");

  // Kept under Ahri's name, answered as a save; the earlier set stays in
  // the history.
  EXPECT_THAT(Type("/keep"), ElementsAre("Champion settings overwritten",
                                         "Differences from previously saved settings:",
                                         "CastSpell2: [s] -> [Alt][e]"));
  EXPECT_THAT(Stored("ahri"), HasSubstr(R"("evtCastSpell2":"[Alt][e]")"));
  EXPECT_THAT(Type("/undo ahri"),
              ElementsAre("Settings \"ahri\" put back as they were before their last save or "
                          "delete"));
  EXPECT_EQ(Stored("ahri"), ahri);

  // As the default set instead: only the game's change goes into it (not
  // Ahri's own first spell); Ahri's set, back to the old default's second,
  // follows the new default's. The client, holding the old default since
  // the game, gets the new one at once, saved to the account.
  EXPECT_THAT(
      Type("/keep default"),
      ElementsAre("Champion settings overwritten",
                  "Differences from previously saved settings:", "CastSpell2: [s] -> [Alt][e]",
                  "Your default changed in 1 setting (CastSpell2: [s] -> [Alt][e]); 1 "
                  "set follows it",
                  "The client holds your new default now, saved to your account"));
  EXPECT_THAT(Stored("default"), HasSubstr(R"("evtCastSpell2":"[Alt][e]")"));
  EXPECT_THAT(Stored("default"), HasSubstr(R"("evtCastSpell1":"[a]")"));
  EXPECT_THAT(Stored("ahri"), HasSubstr(R"("evtCastSpell2":"[Alt][e]")"));
  const std::vector<std::string> writes = Writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[writes.size() - 2], "PATCH " + Stored("default"));
  EXPECT_EQ(writes.back(), "SAVE");

  // The next game starts: the offer is gone, and "/keep" says the game is on.
  ASSERT_NO_FATAL_FAILURE(StartGame());
  EXPECT_THAT(Type("/keep"),
              ElementsAre("A game is still on: what you change in it is offered once it is "
                          "over, and \"/keep\" saves it then"));
}

// A new default saved after the game stays in Ahri's set when "/keep" adds
// the game's rebind to it: the change is laid over the set as it stands
// now, not the set as the game started with it.
TEST_F(AfterGameE2eTest, KeepAddsTheGamesChangeToTheSetAsItStandsNow) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
  ASSERT_TRUE(orvik_->WriteLine(""));
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  ASSERT_TRUE(sim_->Command("set GameEvents evtCastSpell1 [z]"));
  EXPECT_THAT(Type("Ahri"), Contains("CastSpell1: [a] -> [z]"));

  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(sim_->Command("rebind GameEvents evtCastSpell2 [Alt][e]"));
  const size_t out = orvik_->LineCount(Stream::kStdout);
  ASSERT_NO_FATAL_FAILURE(EndGame());
  ASSERT_TRUE(WaitForOutput(out, kReportHeading)) << orvik_->Tail();

  // Between games the player moves the camera key and saves the default:
  // Ahri's set follows it.
  ASSERT_TRUE(sim_->Command("set GameEvents evtCameraLockToggle [y]"));
  EXPECT_THAT(Type("default"), Contains(HasSubstr("1 set follows it")));
  ASSERT_THAT(Stored("ahri"), HasSubstr(R"("evtCameraLockToggle":"[y]")"));

  EXPECT_THAT(Type("/keep"), ElementsAre("Champion settings overwritten",
                                         "Differences from previously saved settings:",
                                         "CastSpell2: [s] -> [Alt][e]"));
  const std::string ahri = Stored("ahri");
  EXPECT_THAT(ahri, HasSubstr(R"("evtCameraLockToggle":"[y]")"));
  EXPECT_THAT(ahri, HasSubstr(R"("evtCastSpell1":"[z]")"));
  EXPECT_THAT(ahri, HasSubstr(R"("evtCastSpell2":"[Alt][e]")"));
}

// A game whose process crashed goes on in Reconnect: the watcher keeps
// watching and puts nothing back until the game really ends.
TEST_F(AfterGameE2eTest, ReconnectInTheMiddleOfAGamePutsNothingBack) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  const size_t writes = Writes().size();
  const size_t log = orvik_->LineCount(Stream::kStderr);
  for (const char* phase : {"Reconnect", "InProgress"}) {
    SCOPED_TRACE(phase);
    const size_t printed = sim_->PrintedCount();
    ASSERT_TRUE(sim_->Command(std::string("phase ") + phase));
    // The phase goes to the watcher on the event stream.
    ASSERT_TRUE(
        sim_->WaitForPrinted(printed, "^sim: lcu stream Update /lol-gameflow/v1/session ", kWait))
        << sim_->process().Tail();
  }
  EXPECT_FALSE(WaitForLogNow(log, "Game finished"));
  ASSERT_NO_FATAL_FAILURE(EndGame());
  // The watcher takes the stream's changes in order, so by the end it had
  // seen both phases: one end, and only the default put back and saved.
  const std::vector<std::string> all = Writes();
  EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<long>(writes), all.end()),
              ElementsAre(kPatchDefault, "SAVE"));
  const std::vector<std::string> lines = orvik_->Lines(Stream::kStderr);
  EXPECT_EQ(std::count_if(lines.begin() + static_cast<long>(log), lines.end(),
                          [](const std::string& line) {
                            return line.find("Game finished") != std::string::npos;
                          }),
            1);
  EXPECT_FALSE(WaitForLogNow(log, "Game started"));
}

// Orvik closed as the game ends: killed after the default went back, while
// the account save (slow here) is under way. The next start finishes the
// step: no report of its own write as the player's change, nothing for
// "/keep", the save made again, the journal closed.
TEST_F(AfterGameE2eTest, ClosedAsTheGameEndsTheNextStartReportsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(sim_->Command("save-delay 60000"));
  const size_t log = orvik_->LineCount(Stream::kStderr);
  ASSERT_TRUE(sim_->Command("end 0"));
  ASSERT_TRUE(WaitForLog(log, "Default settings put back after the game: confirmed"))
      << orvik_->Tail();
  ASSERT_TRUE(orvik_->Signal(SIGKILL));
  ASSERT_TRUE(orvik_->Wait(kWait));
  ASSERT_TRUE(sim_->Command("save-delay 0"));
  const size_t saves = Saves();

  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(0, "The default settings went back after the game with Ahri"))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(0, "No game started")) << orvik_->Tail();
  EXPECT_THAT(orvik_->Lines(Stream::kStdout), Not(Contains(HasSubstr("Settings changed"))));
  EXPECT_THAT(Type("/keep"),
              ElementsAre("Nothing to keep: no settings were changed during the last game"));
  EXPECT_GT(Saves(), saves);
  EXPECT_EQ(Writes().back(), "SAVE");
  EXPECT_THAT(testutil::ReadFile(settings_dir_ + "/orvik.journal"), HasSubstr(R"("open":null)"));
}

// The client restarts during the game and, after its login, shows no game
// until it has found it again: orvik takes that for no end. It writes
// nothing meanwhile, and the game's real end brings the report of a rebind
// made after the restart and the default, once.
TEST_F(AfterGameE2eTest, AClientRestartDuringTheGameIsNoEnd) {
  ASSERT_NO_FATAL_FAILURE(StartWithSets());
  ASSERT_NO_FATAL_FAILURE(StartGame());
  const size_t writes = Writes().size();
  auto noSessionReads = [this] {
    size_t n = 0;
    for (const nlohmann::json& r : sim_->Requests("lcu")) {
      if (r.value("path", "") == "/lol-gameflow/v1/session" && r.value("status", 0) == 404) ++n;
    }
    return n;
  };
  const size_t noSessionBefore = noSessionReads();
  ASSERT_TRUE(sim_->Command("read-fault 2 404"));
  const size_t printed = sim_->PrintedCount();
  ASSERT_TRUE(sim_->Command("restart", nullptr, 30s));
  // Orvik finds the new client (its wait between passes may have grown)
  // and sees no game there, twice.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (noSessionReads() < noSessionBefore + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(noSessionReads(), noSessionBefore + 2) << orvik_->Tail();
  ASSERT_TRUE(sim_->WaitUntilSubscribed(printed, kWait)) << sim_->process().Tail();
  // The client has found the game again.
  for (const char* phase : {"Reconnect", "InProgress"}) {
    const size_t before = sim_->PrintedCount();
    ASSERT_TRUE(sim_->Command(std::string("phase ") + phase));
    ASSERT_TRUE(sim_->WaitForPrinted(
        before, "^sim: lcu stream (Create|Update) /lol-gameflow/v1/session ", kWait))
        << sim_->process().Tail();
  }
  ASSERT_TRUE(sim_->Command("rebind GameEvents evtCastSpell2 [Alt][e]"));
  const size_t out = orvik_->LineCount(Stream::kStdout);
  ASSERT_NO_FATAL_FAILURE(EndGame());

  const std::vector<std::string> all = Writes();
  EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<long>(writes), all.end()),
              ElementsAre(kPatchDefault, "SAVE"));
  std::optional<size_t> heading = WaitForOutput(out, kReportHeading);
  ASSERT_TRUE(heading) << orvik_->Tail();
  EXPECT_EQ(orvik_->Lines(Stream::kStdout)[*heading + 1], "CastSpell2: [Ctrl][w] -> [Alt][e]");
}

// A FIFO where the journal belongs (a mistake, or a trap) is refused at
// once: orvik starts, says why, and plays on.
TEST_F(AfterGameE2eTest, AJournalThatIsNoPlainFileIsRefusedAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StoreSet("default", kDefaultDocument));
  ASSERT_EQ(mkfifo((settings_dir_ + "/orvik.journal").c_str(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kPrompt)) << orvik_->Tail();
  EXPECT_TRUE(WaitForLog(0, "Ignoring .*orvik.journal, which cannot be read: .*not a plain file"))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(0, "No game started")) << orvik_->Tail();
}

// Captures wait until the client has loaded the player's settings: the
// first-run default asks again, a name is refused with a word to try again;
// an older client without the route is taken as ready.
TEST_F(AfterGameE2eTest, CaptureWaitsUntilTheClientHasLoadedTheSettings) {
  ASSERT_TRUE(sim_->Command("ready false"));
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForOutput(0, kFirstRunPrompt)) << orvik_->Tail();
  size_t out = orvik_->LineCount(Stream::kStdout);
  ASSERT_TRUE(orvik_->WriteLine(""));
  ASSERT_TRUE(WaitForOutput(out,
                            "The client has not loaded your settings yet. Wait a moment, "
                            "then press \"Enter\""))
      << orvik_->Tail();
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "/default.json"));
  ASSERT_TRUE(sim_->Command("ready true"));
  out = orvik_->LineCount(Stream::kStdout);
  ASSERT_TRUE(orvik_->WriteLine(""));
  ASSERT_TRUE(WaitForOutput(out, kPrompt)) << orvik_->Tail();
  EXPECT_FALSE(Stored("default").empty());

  ASSERT_TRUE(sim_->Command("ready false"));
  EXPECT_THAT(Type("Ahri"), ElementsAre("The client has not loaded your settings yet, so nothing "
                                        "was saved. Try again in a moment"));
  EXPECT_FALSE(std::filesystem::exists(settings_dir_ + "/ahri.json"));
  ASSERT_TRUE(sim_->Command("ready missing"));
  EXPECT_THAT(Type("Ahri"), Contains("Champion settings saved"));
  ASSERT_TRUE(sim_->Command("ready true"));
  EXPECT_THAT(Type("default"), Contains("Champion settings overwritten"));
}

}  // namespace
}  // namespace orvik::e2e
