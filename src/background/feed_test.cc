// The feed against the simulated game client (its REST side) and a fake
// event stream, on a test clock that the feed's sleeps and the stream's
// waits advance.
#include "background/feed.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "background/fake_event_stream_for_test.h"
#include "background/simulated_client_for_test.h"
#include "plog/log_capture_for_test.h"
#include "sim/simulator.h"
#include "testutil/temp_dir.h"

namespace orvik::background {
namespace {

using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_.ok());
    sim::SimulatorOptions options;
    options.testdata_dir = ORVIK_TESTDATA_DIR;
    options.print = [](const std::string&) {};
    std::string error;
    sim_ = sim::Simulator::Start(options, &error);
    ASSERT_NE(sim_, nullptr) << error;
    client_ = ClientOf(*sim_);
    script_->pass = [this](milliseconds duration) { now_ += duration; };
  }
  void TearDown() override {
    if (sim_) sim_->Stop();
  }

  Feed MakeFeed() {
    return Feed(
        *client_,
        [this]() -> Result<std::unique_ptr<lolclient::EventStream>> {
          attempts_.push_back(Seconds());
          if (!refusals_.empty()) {
            std::optional<std::string> cause = refusals_.front();
            refusals_.pop_front();
            if (cause) return Error(*cause);
          }
          return std::unique_ptr<lolclient::EventStream>(new FakeEventStream(script_));
        },
        [this](std::chrono::seconds duration) {
          sleeps_.push_back(duration.count());
          now_ += duration;
        },
        [this] { return now_; });
  }

  // Seconds on the test clock.
  long long Seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(now_.time_since_epoch()).count();
  }

  int Count(const std::string& path) {
    int n = 0;
    for (const sim::RequestRecord& r : sim_->Requests()) n += r.path == path ? 1 : 0;
    return n;
  }

  std::vector<std::string> LinesWith(const std::string& part) {
    std::vector<std::string> lines;
    for (const std::string& line : log_.Messages()) {
      if (line.find(part) != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  plog::LogCapture log_;
  std::unique_ptr<sim::Simulator> sim_;
  std::shared_ptr<lolclient::LoLClient> client_;
  std::shared_ptr<StreamScript> script_ = std::make_shared<StreamScript>();
  std::chrono::steady_clock::time_point now_{};
  std::vector<long long> sleeps_;    // seconds
  std::vector<long long> attempts_;  // seconds on the test clock, one per opening
  // One per opening: the cause of a refusal, or nothing: opened. When
  // empty, every opening succeeds.
  std::deque<std::optional<std::string>> refusals_;
};

constexpr char kSession[] = "/lol-gameflow/v1/session";
constexpr char kChampSelect[] = "/lol-champ-select/v1/session";

const Want kEverySecond{std::chrono::seconds(1), /*champSelect=*/true, /*fresh=*/false};

// A stream that stays refused is tried again after 5 s, then after pauses
// that double up to a minute; the polls go on meanwhile, once a second, and
// the refusal is logged once.
TEST_F(FeedTest, RefusedStreamIsTriedAgainAfterGrowingPauses) {
  for (int i = 0; i < 20; ++i) refusals_.push_back("401 Unauthorized");
  Feed feed = MakeFeed();
  for (int i = 0; i <= 200; ++i) {
    Result<Look> look = feed.Next(i == 0 ? Want{} : kEverySecond);
    ASSERT_TRUE(look) << look.error().message();
  }

  EXPECT_FALSE(feed.streaming());
  EXPECT_THAT(attempts_, ElementsAre(0, 5, 15, 35, 75, 135, 195));
  EXPECT_EQ(Count(kSession), 201);
  EXPECT_THAT(LinesWith("event stream"),
              ElementsAre("The client's event stream is refused (401 Unauthorized): asking the "
                          "client instead"));
}

// Each opening reads both sessions once, whatever was pushed before. A
// stream lost soon after it came up is tried again after a longer pause
// each time; one that stayed up a minute or more starts the pauses afresh.
TEST_F(FeedTest, LostStreamIsReopenedAndReadAgain) {
  script_->items = {[] { return Error("reset by peer"); },
                    [] { return Error("closed by the client"); }};
  script_->onIdle = [this](int n) {
    if (n == 2) script_->items.push_back([] { return Error("timed out"); });
  };
  Feed feed = MakeFeed();
  std::vector<long long> lookedAt;
  while (attempts_.size() < 4) {
    Result<Look> look = feed.Next(lookedAt.empty() ? Want{} : kEverySecond);
    ASSERT_TRUE(look) << look.error().message();
    lookedAt.push_back(Seconds());
    ASSERT_LT(lookedAt.size(), 200u);
  }

  EXPECT_TRUE(feed.streaming());
  // Up at 0, lost at once; up at 5, lost at once; up at 15, read again at
  // 17, lost at 77 after a safety read; up again 5 s later.
  EXPECT_THAT(attempts_, ElementsAre(0, 5, 15, 82));
  EXPECT_EQ(script_->closes, 3);
  EXPECT_EQ(Count(kChampSelect), 4);  // once per opening; no poll was in champion select
  EXPECT_THAT(
      LinesWith("event stream"),
      ElementsAre("Following the client's event stream",
                  "The client's event stream is lost (reset by peer): asking the client instead",
                  "Following the client's event stream",
                  "The client's event stream is lost (closed by the client): asking the client "
                  "instead",
                  "Following the client's event stream",
                  "The client's event stream is lost (timed out): asking the client instead",
                  "Following the client's event stream"));
}

// A stream lost while a game runs (the watcher polls every 10 s) is
// reopened when its pause of 5 s is over, not after the whole poll: the
// game's end, made meanwhile, is seen then.
TEST_F(FeedTest, AStreamLostInAGameIsReopenedWhenDueNotAfterTheWholePoll) {
  sim_->StartGame(103);
  script_->items = {[] { return Error("reset by peer"); }};
  Feed feed = MakeFeed();
  const Want inGame{std::chrono::seconds(10), /*champSelect=*/false, /*fresh=*/false};
  Result<Look> first = feed.Next(Want{});
  ASSERT_TRUE(first) << first.error().message();
  // The loss, read at once by polling.
  Result<Look> lost = feed.Next(inGame);
  ASSERT_TRUE(lost) << lost.error().message();
  EXPECT_EQ(lost->gameflow.Phase, "InProgress");
  EXPECT_FALSE(feed.streaming());
  const long long endedAt = Seconds();
  sim_->SetPhase("EndOfGame");

  Result<Look> next = feed.Next(inGame);

  ASSERT_TRUE(next) << next.error().message();
  EXPECT_EQ(next->gameflow.Phase, "EndOfGame");
  EXPECT_EQ(Seconds() - endedAt, 5);
  EXPECT_THAT(attempts_, ElementsAre(0, endedAt + 5));
  EXPECT_TRUE(feed.streaming());
}

// While the stream is up nothing is polled: a look comes with each change;
// with none, the gameflow session is read once a minute, counted from its
// last change. Only the opening is followed by a read two seconds later (a
// change made as the subscription was taking effect).
TEST_F(FeedTest, SafetyReadAtMostOnceAMinute) {
  sim_->SetPhase("Lobby");
  script_->onIdle = [this](int n) {
    if (n == 2) {
      script_->items.push_back([this]() -> Result<std::optional<lolclient::SessionEvent>> {
        now_ += std::chrono::seconds(30);
        sim_->SetPhase("Matchmaking");
        return std::optional<lolclient::SessionEvent>(GameflowEvent(*sim_));
      });
    }
  };
  Feed feed = MakeFeed();
  std::vector<std::string> phases;
  std::vector<long long> lookedAt;
  for (int i = 0; i < 5; ++i) {
    Result<Look> look = feed.Next(i == 0 ? Want{} : kEverySecond);
    ASSERT_TRUE(look) << look.error().message();
    phases.push_back(look->gameflow.Phase);
    lookedAt.push_back(Seconds());
  }

  EXPECT_THAT(phases, ElementsAre("Lobby", "Lobby", "Lobby", "Matchmaking", "Matchmaking"));
  EXPECT_THAT(lookedAt, ElementsAre(0, 2, 62, 92, 152));
  EXPECT_THAT(script_->idleWaits,
              ElementsAre(milliseconds(2000), milliseconds(60000), milliseconds(60000)));
  EXPECT_EQ(Count(kSession), 4);  // at the opening, at 2 s, at 62 s and at 152 s
  EXPECT_THAT(sleeps_, IsEmpty());
}

// The champion-number retry takes a pushed gameflow session as soon as it
// comes (a champion-select change does not count), or reads one once the
// pause has passed. A look asked for at once takes a change already
// waiting, or gives the latest sessions again without a request.
TEST_F(FeedTest, FreshAndAtOnceLooks) {
  sim_->SetChampSelect(sim::ChampSelectState());
  const Want retry{std::chrono::seconds(1), /*champSelect=*/false, /*fresh=*/true};
  Feed feed = MakeFeed();
  Result<Look> first = feed.Next(Want{std::chrono::seconds(0), true, false});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE(first->champSelect.has_value());  // read at the opening
  ASSERT_TRUE(*first->champSelect);
  EXPECT_TRUE(first->champSelect->value().has_value());

  // Nothing pushed: read after the pause.
  sim_->StartGame(103);
  Result<Look> read = feed.Next(retry);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->gameflow.Phase, "InProgress");
  EXPECT_FALSE(read->champSelect.has_value());
  EXPECT_THAT(script_->idleWaits, ElementsAre(milliseconds(1000)));
  EXPECT_EQ(Count(kSession), 2);

  // Pushed: taken at once, past the champion-select change.
  script_->items = {[] { return ChampSelectDeleted(); },
                    [this] {
                      sim_->SetPhase("WaitingForStats");
                      return GameflowEvent(*sim_);
                    }};
  Result<Look> pushed = feed.Next(retry);
  ASSERT_TRUE(pushed) << pushed.error().message();
  EXPECT_EQ(pushed->gameflow.Phase, "WaitingForStats");
  EXPECT_EQ(script_->idleWaits.size(), 1u);

  // At once, nothing waiting: the latest again.
  Result<Look> again = feed.Next(Want{});
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->gameflow.Phase, "WaitingForStats");
  EXPECT_THAT(script_->idleWaits, ElementsAre(milliseconds(1000), milliseconds(0)));
  EXPECT_EQ(Count(kSession), 2);
  EXPECT_EQ(Count(kChampSelect), 1);
  EXPECT_THAT(sleeps_, IsEmpty());
  EXPECT_THAT(log_.Messages(), Contains(HasSubstr("Following the client's event stream")));
}

// The client takes a subscription some moment after it is sent: a change
// made then comes neither in the opening's reads nor over the stream. The
// read two seconds after the opening finds it, with the champion-select
// session in champion select, and a minute's wait follows as usual.
TEST_F(FeedTest, AChangeTheSubscriptionMissedIsReadTwoSecondsAfterTheOpening) {
  sim_->SetPhase("Lobby");
  script_->onIdle = [this](int n) {
    if (n == 1) sim_->SetChampSelect(sim::ChampSelectState());  // nothing pushed
  };
  Feed feed = MakeFeed();
  std::vector<std::string> phases;
  std::vector<long long> lookedAt;
  std::vector<bool> withChampSelect;
  for (int i = 0; i < 3; ++i) {
    Result<Look> look = feed.Next(i == 0 ? Want{} : kEverySecond);
    ASSERT_TRUE(look) << look.error().message();
    phases.push_back(look->gameflow.Phase);
    lookedAt.push_back(Seconds());
    withChampSelect.push_back(look->champSelect.has_value() && *look->champSelect &&
                              look->champSelect->value().has_value());
  }

  EXPECT_THAT(phases, ElementsAre("Lobby", "ChampSelect", "ChampSelect"));
  EXPECT_THAT(lookedAt, ElementsAre(0, 2, 62));
  EXPECT_THAT(withChampSelect, ElementsAre(false, true, true));
  EXPECT_EQ(Count(kSession), 3);      // at the opening, at 2 s and at 62 s
  EXPECT_EQ(Count(kChampSelect), 2);  // at the opening and at 2 s
  EXPECT_THAT(sleeps_, IsEmpty());
}

}  // namespace
}  // namespace orvik::background
