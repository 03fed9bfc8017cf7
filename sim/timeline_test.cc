/*
 * Runs script lines through Timeline::Execute against a Simulator started for each test and checks
 * them from three sides: the outcome and error text, the simulator's state, and the lines it
 * printed. The sleep callback records the requested delays instead of waiting, so timing is
 * checked by numbers. Within a test the commands build on one another, since each starts from the
 * phase and state the last one left. Two tests swap in a Timeline with other callbacks while
 * keeping the same simulator.
 */
#include "sim/timeline.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/printed_lines_for_test.h"
#include "testutil/temp_dir.h"

namespace orvik::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Starts a new simulator for each test. The member order matters: destruction runs backwards, so
// the timeline goes before the simulator it points to, and the simulator before the printed lines
// its sink came from.
class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatorOptions options;
    options.testdata_dir = ORVIK_TESTDATA_DIR;
    options.print = printed_.Sink();
    std::string error;
    sim_ = Simulator::Start(options, &error);
    // A fatal failure here makes GoogleTest skip the test body, which would otherwise use a null
    // simulator.
    ASSERT_TRUE(sim_) << error;
    // No restart callback is given, so "restart" is an error unless a test builds its own
    // Timeline.
    timeline_ = std::make_unique<Timeline>(
        sim_.get(), [this](std::chrono::milliseconds ms) { slept_.push_back(ms.count()); });
  }

  Timeline::Outcome Run(const std::string& line) {
    // Execute writes the error only when it fails, so without this an old message could satisfy a
    // later check.
    error_.clear();
    return timeline_->Execute(line, &error_);
  }

  std::vector<std::string> Printed() const { return printed_.Lines(); }

  PrintedLines printed_;
  std::vector<int64_t> slept_;
  std::string error_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Timeline> timeline_;
};

TEST_F(TimelineTest, CommandsChangeTheClientAndEchoOnce) {
  // The extra blanks are deliberate: the echo expected at the end is "phase Lobby" with single
  // spaces.
  EXPECT_EQ(Run("  phase   Lobby "), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "Lobby");
  EXPECT_EQ(Run("game 103"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "InProgress");
  EXPECT_EQ(sim_->Session()["gameData"]["playerChampionSelections"][0]["championId"], 103);
  // Taken before the selection is removed, so the check does not depend on how many players the
  // test data has.
  const size_t players = sim_->Session()["gameData"]["playerChampionSelections"].size();
  EXPECT_EQ(Run("select none"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Session()["gameData"]["playerChampionSelections"].size(), players - 1);
  EXPECT_EQ(Run("select 266"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Session()["gameData"]["playerChampionSelections"][0]["championId"], 266);
  // The value has a blank in it and must arrive whole, not as its first word.
  EXPECT_EQ(Run("set GameEvents evtCastSpell1 [Ctrl] [q]"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[Ctrl] [q]");
  EXPECT_EQ(Run("summoner legacy"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Session()["gameData"]["playerChampionSelections"][0]["summonerInternalName"],
            "咸鱼养殖塘");
  EXPECT_EQ(Run("patch-mode close-connection"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("ddragon-mode no-versions"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("sleep 250"), Timeline::Outcome::kContinue);
  // A comment and an empty line both succeed, yet neither appears among the printed lines below.
  EXPECT_EQ(Run("# a comment"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run(""), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("end"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "None");
  EXPECT_TRUE(sim_->Session().is_null());
  EXPECT_EQ(Run("quit"), Timeline::Outcome::kQuit);

  // 250 comes from "sleep 250", 1000 from the default delay of a bare "end".
  EXPECT_THAT(slept_, ElementsAre(250, 1000));
  // "end" accounts for two of the lines: its own echo and the "phase None" that follows its wait.
  EXPECT_THAT(Printed(), ElementsAre("phase Lobby", "game 103", "select none", "select 266",
                                     "set GameEvents evtCastSpell1 [Ctrl] [q]", "summoner legacy",
                                     "patch-mode close-connection", "ddragon-mode no-versions",
                                     "sleep 250", "end", "phase None", "quit"));
}

// Follows a draft from hover to lock-in and swap, then an assigned champion, then a game launch,
// with commands in between that the current state must refuse.
TEST_F(TimelineTest, ChampionSelectCommands) {
  EXPECT_EQ(Run("champ-select draft"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "ChampSelect");
  EXPECT_EQ(Run("hover 103"), Timeline::Outcome::kContinue);
  EXPECT_FALSE(sim_->ChampSelect().pick_completed);
  EXPECT_EQ(Run("lock-in"), Timeline::Outcome::kContinue);
  EXPECT_TRUE(sim_->ChampSelect().pick_completed);
  // A bare "lock-in" takes the champion hovered before, here 103.
  EXPECT_EQ(sim_->ChampSelect().pick_id, 103);
  EXPECT_EQ(Run("lock-in 20"), Timeline::Outcome::kError);  // already locked in
  EXPECT_EQ(Run("hover 20"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("swap 266"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->ChampSelect().champion_id, 266);
  // A swap after the lock-in changes who is played but not what was picked, so the two ids now
  // differ.
  EXPECT_EQ(sim_->ChampSelect().pick_id, 103);

  EXPECT_EQ(Run("champ-select aram 20"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->ChampSelect().kind, ChampSelectKind::kAram);
  // The phase is right but there are no pick turns, so the kind of champion select alone causes
  // the refusal.
  EXPECT_EQ(Run("lock-in 20"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("swap 62"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->ChampSelect().champion_id, 62);

  EXPECT_EQ(Run("game-start 62"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "GameStart");
  EXPECT_EQ(sim_->Session()["gameData"]["playerChampionSelections"][0]["championId"], 62);
  EXPECT_EQ(Run("swap 1"), Timeline::Outcome::kError);  // not in champion select
  EXPECT_EQ(Run("patch-delay 1500"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("patch-delay soon"), Timeline::Outcome::kError);

  // The five refused commands leave no line here.
  EXPECT_THAT(Printed(),
              ElementsAre("champ-select draft", "hover 103", "lock-in", "swap 266",
                          "champ-select aram 20", "swap 62", "game-start 62", "patch-delay 1500"));
}

// Covers which phases allow a rebind, and the words that the ready and save modes accept.
TEST_F(TimelineTest, RebindOnlyDuringAGameReadyAndSaveModes) {
  EXPECT_EQ(Run("rebind GameEvents evtCastSpell1 [j]"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("game 103"), Timeline::Outcome::kContinue);
  // Reconnect also belongs to a game, yet the rebind is still refused: InProgress is the one phase
  // that allows it.
  EXPECT_EQ(Run("phase Reconnect"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("rebind GameEvents evtCastSpell1 [j]"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("phase InProgress"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("rebind GameEvents evtCastSpell1 [Shift] [j]"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->InputSettings()["GameEvents"]["evtCastSpell1"], "[Shift] [j]");
  EXPECT_EQ(Run("ready false"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("ready missing"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("ready maybe"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("save-mode refuse"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("save-mode never"), Timeline::Outcome::kError);
  EXPECT_THAT(Printed(), ElementsAre("game 103", "phase Reconnect", "phase InProgress",
                                     "rebind GameEvents evtCastSpell1 [Shift] [j]", "ready false",
                                     "ready missing", "save-mode refuse"));
}

TEST_F(TimelineTest, StreamCommands) {
  // The test opens no event stream, so this also shows that "drop" and "close" succeed with
  // nothing to end.
  for (const char* line :
       {"stream refuse", "stream refuse-close", "stream accept", "stream drop", "stream close"}) {
    EXPECT_EQ(Run(line), Timeline::Outcome::kContinue) << line;
  }
  // The two errors arise in different places: "stream off" reaches the stream branch and fails on
  // its word, while "stream" has too few words and falls through to the unknown-command error.
  EXPECT_EQ(Run("stream off"), Timeline::Outcome::kError);
  EXPECT_EQ(Run("stream"), Timeline::Outcome::kError);
  EXPECT_THAT(Printed(), ElementsAre("stream refuse", "stream refuse-close", "stream accept",
                                     "stream drop", "stream close"));
}

TEST_F(TimelineTest, EndLeavesAPhaseSetMeanwhileAlone) {
  // Another thread (a second command source) starts the next game while
  // "end" waits.
  timeline_ = std::make_unique<Timeline>(sim_.get(),
                                         [this](std::chrono::milliseconds) { sim_->StartGame(1); });
  // The callback runs inside Execute, on this same thread, between EndOfGame and the phase check.
  // By the time "end" looks again the phase is InProgress, so it must not set None. The 5 has no
  // effect, as the callback ignores its argument.
  EXPECT_EQ(Run("end 5"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "InProgress");
}

// Checks the fault and delay settings through the simulator's State(), then dodge, remake and
// restart, which depend on the phase or on a callback.
TEST_F(TimelineTest, ChaosCommands) {
  EXPECT_EQ(Run("read-fault 2 garbage"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->State()["read_faults"], 2);
  EXPECT_EQ(sim_->State()["read_fault"], "garbage");
  EXPECT_EQ(Run("read-delay 120"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->State()["read_delay_ms"], 120);
  EXPECT_EQ(Run("settings-read-fault 3"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->State()["settings_read_faults"], 3);
  EXPECT_EQ(Run("save-delay 2500"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->State()["save_delay_ms"], 2500);
  EXPECT_EQ(Run("patch-mode lost-answer"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->State()["patch_mode"], "lost-answer");
  EXPECT_EQ(Run("champ-select draft"), Timeline::Outcome::kContinue);
  EXPECT_EQ(Run("dodge requeue"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "Matchmaking");
  // Remake demands a game in progress, and after the dodge the phase is Matchmaking.
  EXPECT_EQ(Run("game 103"), Timeline::Outcome::kContinue);
  // A delay of 0 is valid and still passes through the whole sequence down to None.
  EXPECT_EQ(Run("remake 0"), Timeline::Outcome::kContinue);
  EXPECT_EQ(sim_->Phase(), "None");
  EXPECT_THAT(Printed(),
              ElementsAre("read-fault 2 garbage", "read-delay 120", "settings-read-fault 3",
                          "save-delay 2500", "patch-mode lost-answer", "champ-select draft",
                          "dodge requeue", "game 103", "remake 0", "phase None"));
  // Counts the calls, to show that the callback ran once and that the error came from its answer,
  // not from a missing callback.
  int restarts = 0;
  timeline_ = std::make_unique<Timeline>(
      sim_.get(), [](std::chrono::milliseconds) {},
      [&restarts] {
        ++restarts;
        return std::string("no port");
      });
  EXPECT_EQ(Run("restart"), Timeline::Outcome::kError);
  EXPECT_EQ(restarts, 1);
  EXPECT_THAT(error_, ::testing::HasSubstr("no port"));
}

// Replays a small recording of two frames, first one frame repeated and then both in turn, and
// goes through the reasons for refusing a replay.
TEST_F(TimelineTest, ReplayPacesTheRecordedFramesAndRefusesWhatItCannotSend) {
  testutil::TempDir dir("orvik-sim-replay");
  const std::string frames = dir.Join("frames.json");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the replay opens it. The "t" members are extra; the reader looks only at "frame".
  std::ofstream(frames) << R"({"frames": [)"
                        << R"({"t": 0, "frame": [8, "OnJsonApiEvent_lol-champ-select_v1_session",)"
                        << R"( {"data": {}, "eventType": "Create",)"
                        << R"( "uri": "/lol-champ-select/v1/session"}]},)"
                        << R"({"t": 1, "frame": [8, "OnJsonApiEvent_lol-champ-select_v1_session",)"
                        << R"( {"data": null, "eventType": "Delete",)"
                        << R"( "uri": "/lol-champ-select/v1/session"}]}]})";
  const std::string notFrames = dir.Join("settings.json");
  // The event has no "uri", so the reader turns the file down even though it is valid JSON with a
  // "frames" array.
  std::ofstream(notFrames) << R"({"frames": [{"frame": [8, "x", {"data": 1}]}]})";

  EXPECT_EQ(Run("replay " + frames + " 4 2 1"), Timeline::Outcome::kContinue) << error_;
  EXPECT_EQ(Run("replay " + frames + " 3 0"), Timeline::Outcome::kContinue) << error_;
  // Each send waits for its due time from the start, 2 ms apart.
  ASSERT_THAT(slept_, SizeIs(::testing::Le(3u)));
  // The first send is due at once and the gap of 0 never waits, which leaves at most three sleeps.
  // The last send is due 6 ms after the start, so no wait can be longer. The waits may well be
  // near 2, 4 and 6, because the recorded sleep lets no time pass.
  for (int64_t ms : slept_) EXPECT_LE(ms, 6);
  // The frames speak of champion select, but replaying them must not move the simulator's own
  // phase.
  EXPECT_EQ(sim_->Phase(), "None");
  EXPECT_THAT(Printed(), ElementsAre("replay " + frames + " 4 2 1", "replay " + frames + " 3 0"));

  // In order: too few words, a negative gap, a count that is no number, an index past the two
  // frames (0 and 1), a file that does not exist, and an event without a "uri".
  for (const std::string& line :
       {"replay " + frames, "replay " + frames + " 1 -2", "replay " + frames + " x 1",
        "replay " + frames + " 1 1 2", "replay " + dir.Join("none.json") + " 1 1",
        "replay " + notFrames + " 1 1"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), Timeline::Outcome::kError);
  }
  // Still the two replays from above, so none of the refused ones was echoed.
  EXPECT_THAT(Printed(), SizeIs(2));
}

TEST_F(TimelineTest, BadCommandsChangeNothing) {
  // The lines fail for different reasons: an unknown verb, too many or too few words, numbers that
  // do not parse or are negative, unknown modes, and commands such as "card 1", "dodge" and
  // "remake" that are well formed but need another phase than None.
  for (const char* line : {"frobnicate",
                           "phase",
                           "phase In Progress",
                           "game",
                           "game abc",
                           "game 1 2",
                           "select 1.5",
                           "end -1",
                           "end soon",
                           "sleep",
                           "sleep -5",
                           "patch-mode 404",
                           "ddragon-mode off",
                           "summoner /nonexistent/file.json",
                           "set GameEvents evtCastSpell1",
                           "quit now",
                           "mode ranked",
                           "card 1",
                           "dodge",
                           "remake",
                           "read-fault 1 418",
                           "read-fault x 500",
                           "read-delay -1",
                           "settings-read-fault -1",
                           "settings-read-fault",
                           "save-delay soon",
                           "restart",
                           "champ-select cards x"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Run(line), Timeline::Outcome::kError);
    // Execute ends its error with the words joined by single spaces. The lines above are already
    // spaced that way, so each must appear in its error unchanged.
    EXPECT_THAT(error_, ::testing::HasSubstr(line));
  }
  // Checked once after the whole list, so a single bad line that changed the phase for good,
  // printed or slept would fail here.
  EXPECT_EQ(sim_->Phase(), "None");
  EXPECT_TRUE(Printed().empty());
  EXPECT_TRUE(slept_.empty());
}

}  // namespace
}  // namespace orvik::sim
