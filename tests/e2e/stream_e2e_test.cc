// The orvik program following the simulated client's event stream: a
// lock-in, a trade and game launches go in as their changes are pushed, with
// no polling meanwhile; with the stream refused from the start or dropped in
// champion select the watcher polls as before and the lock-in still goes in;
// and once the client accepts the stream again the watcher follows it again.
//
// Which source fed the watcher is read from the simulator's record: polling
// reads the gameflow session (and in champion select the champion-select
// session) once a second; over the stream they are read once after each
// opening, and the gameflow session at most once a minute besides.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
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

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

using Clock = std::chrono::steady_clock;

constexpr auto kWait = 40s;
// The stream is tried again 5 s after a refusal or a loss, then after 10 s
// and 20 s more: a reopening is due within 35 s of the first failure.
constexpr auto kReopenWait = 60s;

// Stored sets, in the store's canonical encoding. Each changes the
// simulator's starting settings, and each other, so every write is a PATCH
// confirmed at once.
constexpr char kAhriDocument[] = R"({"GameEvents":{"evtCastSpell1":"[z]"}})";
constexpr char kDefaultDocument[] = R"({"GameEvents":{"evtCastSpell1":"[x]"}})";

constexpr char kStreamUp[] = "Following the client's event stream$";
constexpr char kStreamRefused[] =
    "The client's event stream is refused \\(.+\\): asking the client instead$";
constexpr char kStreamLost[] =
    "The client's event stream is lost \\(.+\\): asking the client instead$";
constexpr char kAhriAtLockIn[] = "Applied Ahri's settings at lock-in: confirmed$";
constexpr char kDefaultAtLockIn[] =
    "Applied the default settings \\(none saved for Nunu & Willump\\) at lock-in: confirmed$";
constexpr char kAlreadyInPlace[] = "Game settings already in place: patched once$";

// Story entries.
constexpr char kOpened[] = "open 101";
constexpr char kReadGameflow[] = "read gameflow";
constexpr char kReadChampSelect[] = "read champ-select";
constexpr char kPatchAhri[] = "PATCH ahri";
constexpr char kPatchDefault[] = "PATCH default";

std::string Sent(const std::string& command) { return "sent " + command; }

class StreamE2eTest : public OrvikTest {
 protected:
  void SetUp() override {
    OrvikTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StoreSet("ahri", kAhriDocument));
    ASSERT_NO_FATAL_FAILURE(StoreSet("default", kDefaultDocument));
  }

  // Whether a log line of orvik from line `first` on has the message
  // `pattern`, within `timeout`.
  bool WaitForLog(size_t first, const std::string& pattern,
                  std::chrono::milliseconds timeout = kWait) {
    return e2e::WaitForLog(*orvik_, first, "^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " + pattern,
                           timeout);
  }

  size_t LogCount() const { return orvik_->LineCount(Stream::kStderr); }

  // Sends a command to the simulator; a failure ends the test.
  void Do(const std::string& command) {
    std::string error;
    ASSERT_TRUE(sim_->Command(command, &error)) << error;
  }

  // The record, reduced to what tells the stream from polling, in order:
  // "sent <command>" where the test sent it; for the local API "open
  // <status>" for each request for the stream, "read gameflow" and "read
  // champ-select" for reads of the two sessions, "PATCH ahri" or "PATCH
  // default" (or "PATCH <body>") for writes of the settings; "ended <how>"
  // for each stream that ended.
  std::vector<std::string> Story() const {
    std::vector<std::string> story;
    for (const nlohmann::json& line : sim_->RecordAsSent()) {
      const std::string event = line.value("event", "");
      if (event == "sent") {
        story.push_back(Sent(line.value("line", "")));
      } else if (event == "stream" && line.value("what", "") == "end") {
        story.push_back("ended " + line.value("how", ""));
      } else if (event == "request" && line.value("server", "") == "lcu") {
        const std::string method = line.value("method", "");
        const std::string path = line.value("path", "");
        if (line.value("websocket", false)) {
          story.push_back("open " + std::to_string(line.value("status", -1)));
        } else if (method == "GET" && path == "/lol-gameflow/v1/session") {
          story.push_back(kReadGameflow);
        } else if (method == "GET" && path == "/lol-champ-select/v1/session") {
          story.push_back(kReadChampSelect);
        } else if (method == "PATCH") {
          const std::string body = line.value("body", "");
          story.push_back(body == kAhriDocument      ? kPatchAhri
                          : body == kDefaultDocument ? kPatchDefault
                                                     : "PATCH " + body);
        }
      }
    }
    return story;
  }

  // The story after the reads that followed the stream's latest opening.
  // Fails the test when the stream never opened or those reads are not one
  // of each session, the gameflow session first.
  std::vector<std::string> StoryAfterCatchUp() const {
    const std::vector<std::string> story = Story();
    auto opened = std::find(story.rbegin(), story.rend(), kOpened);
    if (opened == story.rend()) {
      ADD_FAILURE() << "the stream never opened";
      return {};
    }
    std::vector<std::string> after(opened.base(), story.end());
    std::vector<std::string> reads;
    auto rest = after.begin();
    for (; rest != after.end() && reads.size() < 2; ++rest) {
      if (*rest == kReadGameflow || *rest == kReadChampSelect) reads.push_back(*rest);
    }
    if (reads != std::vector<std::string>{kReadGameflow, kReadChampSelect}) {
      ADD_FAILURE() << "no catch-up reads after the stream opened:\n"
                    << ::testing::PrintToString(after);
      return {};
    }
    return std::vector<std::string>(rest, after.end());
  }

  // Whether every stream connection accepted so far has subscribed to the
  // champion-select session, which orvik subscribes to last.
  bool EveryStreamSubscribed() const {
    size_t accepted = 0;
    size_t subscribed = 0;
    for (const nlohmann::json& line : sim_->Record()) {
      if (line.value("event", "") == "request" && line.value("websocket", false) &&
          line.value("status", -1) == 101) {
        ++accepted;
      } else if (line.value("event", "") == "stream" && line.value("what", "") == "subscribe" &&
                 line.value("topic", "") == "OnJsonApiEvent_lol-champ-select_v1_session") {
        ++subscribed;
      }
    }
    return accepted > 0 && subscribed == accepted;
  }

  // Waits until the stream is up (logged from log line `log` on), the
  // simulator has taken its subscriptions and both sessions have been read
  // after its opening, so that what the test does next reaches the watcher
  // as a pushed change. Returns when that was.
  Clock::time_point WaitForStream(size_t log) {
    EXPECT_TRUE(WaitForLog(log, kStreamUp, kReopenWait)) << orvik_->Tail();
    const auto deadline = Clock::now() + kWait;
    for (;;) {
      const std::vector<std::string> story = Story();
      auto opened = std::find(story.rbegin(), story.rend(), kOpened);
      if (opened != story.rend() &&
          std::find(opened.base(), story.end(), kReadChampSelect) != story.end() &&
          EveryStreamSubscribed()) {
        break;
      }
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the stream did not come up:\n" << ::testing::PrintToString(story);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    return Clock::now();
  }

  // Removes the reads of the gameflow session from `story`, and checks that
  // there were no more than the safety reads due since `since` (one each
  // minute the gameflow session did not change; none in a shorter run).
  static void DropSafetyReads(std::vector<std::string>& story, Clock::time_point since) {
    const auto allowed = std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - since);
    const auto reads = std::erase(story, kReadGameflow);
    EXPECT_LE(reads, static_cast<size_t>(allowed.count())) << "polled while the stream was up";
  }

  // The stream is accepted again: the watcher opens it within its pause,
  // then a trade goes in as it is pushed, with no session read.
  void ExpectFollowedAgainOnceAccepted() {
    const size_t log = LogCount();
    ASSERT_NO_FATAL_FAILURE(Do("stream accept"));
    const Clock::time_point up = WaitForStream(log);
    ASSERT_NO_FATAL_FAILURE(Do("swap 20"));
    ASSERT_TRUE(WaitForLog(log, kDefaultAtLockIn)) << orvik_->Tail();
    std::vector<std::string> story = StoryAfterCatchUp();
    DropSafetyReads(story, up);
    EXPECT_THAT(story, ElementsAre(Sent("swap 20"), kPatchDefault));
  }
};

// A request to quit from outside (SIGTERM, as at shutdown; SIGINT, Ctrl-C)
// ends orvik the way "exit" does: "Goodbye!", the event stream closed with
// its close frame (the simulator records the peer's close), exit status 0.
TEST_F(StreamE2eTest, SigtermAndSigintCloseTheStreamAsExitDoes) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
    WaitForStream(0);
    const size_t printed = sim_->PrintedCount();
    ASSERT_TRUE(orvik_->Signal(signal));
    ASSERT_TRUE(WaitForLog(0, "Goodbye!$")) << orvik_->Tail();
    const std::optional<ExitStatus> status = orvik_->Wait(kWait);
    ASSERT_TRUE(status.has_value()) << orvik_->Tail();
    EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
    EXPECT_TRUE(sim_->WaitForPrinted(
        printed, "^sim: lcu stream #[0-9]+ ended \\(closed by the peer\\)$", kWait))
        << ::testing::PrintToString(Story());
    orvik_.reset();
  }
}

// A client that streams frames of nothing without end (pongs nobody asked
// for, then empty text messages) holds neither the watcher nor the way out:
// each stream is left as lost, saying why, the lock-in goes in by polling
// while the flood goes on, and "exit" ends orvik with status 0.
TEST_F(StreamE2eTest, AFloodOfFramesWithoutMessagesHoldsNeitherTheWatcherNorExit) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  WaitForStream(0);
  constexpr char kFlooded[] =
      "The client's event stream is lost \\(.+ frames in a row that carry no message\\): asking "
      "the client instead$";
  size_t log = LogCount();
  ASSERT_NO_FATAL_FAILURE(Do("stream-flood pong"));
  ASSERT_TRUE(WaitForLog(log, kFlooded)) << orvik_->Tail();
  log = LogCount();
  ASSERT_NO_FATAL_FAILURE(Do("stream-flood empty"));
  ASSERT_TRUE(WaitForLog(log, "Following the client's event stream$", kReopenWait))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(log, kFlooded)) << orvik_->Tail();

  log = LogCount();
  for (const char* command : {"champ-select draft", "lock-in 103"}) {
    ASSERT_NO_FATAL_FAILURE(Do(command));
  }
  ASSERT_TRUE(WaitForLog(log, kAhriAtLockIn)) << orvik_->Tail();
  ASSERT_TRUE(orvik_->WriteLine("exit"));
  const std::optional<ExitStatus> status = orvik_->Wait(kWait);
  ASSERT_TRUE(status.has_value()) << orvik_->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(0)) << status->ToString();
  orvik_.reset();
}

// A draft with a hover, the lock-in and a trade, its game, then a game
// launched without champion select: every set goes in as its change is
// pushed, and no session is read but once after the stream opened.
TEST_F(StreamE2eTest, LockInTradeAndGameStartFollowTheStreamWithoutPolling) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  const Clock::time_point up = WaitForStream(0);
  ASSERT_TRUE(WaitForLog(0, "No game started$")) << orvik_->Tail();

  size_t log = LogCount();
  // Another champion is hovered than the one locked in, so an apply at the
  // hover would show as a PATCH of the default.
  for (const char* command : {"champ-select draft", "hover 20", "lock-in 103"}) {
    ASSERT_NO_FATAL_FAILURE(Do(command));
  }
  ASSERT_TRUE(WaitForLog(log, "Champion locked in: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(log, kAhriAtLockIn)) << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(Do("swap 20"));
  ASSERT_TRUE(WaitForLog(log, kDefaultAtLockIn)) << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(Do("game 20"));
  ASSERT_TRUE(WaitForLog(log, "Game started\\. Chosen champ: Nunu & Willump$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(log, kAlreadyInPlace)) << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(Do("end 0"));
  ASSERT_TRUE(WaitForLog(log, "Game finished$")) << orvik_->Tail();

  log = LogCount();
  ASSERT_NO_FATAL_FAILURE(Do("phase Lobby"));
  ASSERT_NO_FATAL_FAILURE(Do("game-start 103"));
  ASSERT_TRUE(WaitForLog(log, "Applied Ahri's settings at game launch: confirmed$"))
      << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(Do("phase InProgress"));
  ASSERT_TRUE(WaitForLog(log, "Game started\\. Chosen champ: Ahri$")) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(log, kAlreadyInPlace)) << orvik_->Tail();
  ASSERT_NO_FATAL_FAILURE(Do("end 0"));
  ASSERT_TRUE(WaitForLog(log, "Default settings put back after the game: confirmed$"))
      << orvik_->Tail();

  std::vector<std::string> story = StoryAfterCatchUp();
  DropSafetyReads(story, up);
  EXPECT_THAT(story,
              ElementsAre(Sent("champ-select draft"), Sent("hover 20"), Sent("lock-in 103"),
                          kPatchAhri, Sent("swap 20"), kPatchDefault, Sent("game 20"),
                          kPatchDefault,  // the game: already in place
                          Sent("end 0"),  // the client holds the default already
                          Sent("phase Lobby"), Sent("game-start 103"), kPatchAhri,
                          Sent("phase InProgress"), kPatchAhri, Sent("end 0"), kPatchDefault));
  // One stream, up all along.
  const std::vector<std::string> whole = Story();
  EXPECT_EQ(std::count(whole.begin(), whole.end(), kOpened), 1);
  EXPECT_FALSE(WaitForLog(0, "event stream is (lost|refused)", 0ms)) << orvik_->Tail();
}

// Refused with the client's 404, or closed without an answer.
class RefusedStreamTest : public StreamE2eTest,
                          public ::testing::WithParamInterface<const char*> {};

// The client refuses the stream from the start: the watcher polls as
// before and the lock-in goes in; once the client accepts the stream, the
// watcher follows it again.
TEST_P(RefusedStreamTest, WatcherPollsAndFollowsTheStreamOnceAccepted) {
  ASSERT_NO_FATAL_FAILURE(Do(std::string("stream ") + GetParam()));
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  ASSERT_TRUE(WaitForLog(0, kStreamRefused)) << orvik_->Tail();
  ASSERT_TRUE(WaitForLog(0, "No game started$")) << orvik_->Tail();

  const size_t log = LogCount();
  ASSERT_NO_FATAL_FAILURE(Do("champ-select draft"));
  ASSERT_NO_FATAL_FAILURE(Do("lock-in 103"));
  ASSERT_TRUE(WaitForLog(log, kAhriAtLockIn)) << orvik_->Tail();
  // Found by polling: champion select read between the lock-in and its
  // PATCH; no stream was opened.
  std::vector<std::string> story = Story();
  EXPECT_THAT(story, Not(Contains(kOpened)));
  auto locked_in = std::find(story.begin(), story.end(), Sent("lock-in 103"));
  auto patched = std::find(locked_in, story.end(), kPatchAhri);
  ASSERT_NE(patched, story.end()) << ::testing::PrintToString(story);
  EXPECT_NE(std::find(locked_in, patched, kReadChampSelect), patched)
      << ::testing::PrintToString(story);
  // The refusal is logged once.
  const std::vector<std::string> lines = orvik_->Lines(Stream::kStderr);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("event stream is refused") != std::string::npos;
                          }),
            1);

  ASSERT_NO_FATAL_FAILURE(ExpectFollowedAgainOnceAccepted());
}

INSTANTIATE_TEST_SUITE_P(Modes, RefusedStreamTest, ::testing::Values("refuse", "refuse-close"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param) == "refuse" ? "Refused"
                                                                       : "ClosedWithoutAnswer";
                         });

// The stream ends without a word in champion select (the client crashed or
// the connection broke) and cannot be opened again for now: the lock-in
// goes in by polling; once the client accepts the stream, the watcher
// follows it again.
TEST_F(StreamE2eTest, StreamDroppedInChampionSelectLockInGoesInByPolling) {
  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  WaitForStream(0);
  ASSERT_TRUE(WaitForLog(0, "No game started$")) << orvik_->Tail();
  const size_t printed = sim_->PrintedCount();
  ASSERT_NO_FATAL_FAILURE(Do("champ-select draft"));
  // Pushed: the phase appears.
  ASSERT_TRUE(
      sim_->WaitForPrinted(printed, "^sim: lcu stream Create /lol-gameflow/v1/session ", kWait))
      << sim_->process().Tail();

  const size_t log = LogCount();
  ASSERT_NO_FATAL_FAILURE(Do("stream refuse"));
  const size_t before_drop = sim_->PrintedCount();
  ASSERT_NO_FATAL_FAILURE(Do("stream drop"));
  ASSERT_TRUE(WaitForLog(log, kStreamLost)) << orvik_->Tail();
  // The simulator records the end once its connection has wound up.
  ASSERT_TRUE(sim_->WaitForPrinted(before_drop, "^sim: lcu stream #[0-9]+ ended ", kWait))
      << sim_->process().Tail();
  ASSERT_NO_FATAL_FAILURE(Do("lock-in 103"));
  ASSERT_TRUE(WaitForLog(log, kAhriAtLockIn)) << orvik_->Tail();
  // The stream ended, none came up again, and champion select was read
  // between the lock-in and its PATCH.
  std::vector<std::string> story = Story();
  auto dropped = std::find(story.begin(), story.end(), Sent("stream drop"));
  EXPECT_THAT(std::vector<std::string>(dropped, story.end()),
              AllOf(Contains("ended dropped"), Not(Contains(kOpened))));
  auto locked_in = std::find(dropped, story.end(), Sent("lock-in 103"));
  auto patched = std::find(locked_in, story.end(), kPatchAhri);
  ASSERT_NE(patched, story.end()) << ::testing::PrintToString(story);
  EXPECT_NE(std::find(locked_in, patched, kReadChampSelect), patched)
      << ::testing::PrintToString(story);

  ASSERT_NO_FATAL_FAILURE(ExpectFollowedAgainOnceAccepted());
}

}  // namespace
}  // namespace orvik::e2e
