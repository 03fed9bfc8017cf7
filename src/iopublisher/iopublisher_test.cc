#include "iopublisher/iopublisher.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "iopublisher/queued_source_for_test.h"
#include "plog/log_capture_for_test.h"

namespace orvik::iopublisher {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records every call as "pre", "handle:<line>" or "end", answering lines
// with `answer`.
class RecordingListener : public IOListener {
 public:
  explicit RecordingListener(std::function<HandleResult(const std::string&)> answer = nullptr)
      : answer_(std::move(answer)) {}

  void EndLoop() override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back("end");
    end_thread_ = std::this_thread::get_id();
  }
  HandleResult HandleInput(const std::string& line) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      events_.push_back("handle:" + line);
    }
    return answer_ ? answer_(line) : HandleResult{};
  }
  void PreInput() override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.push_back("pre");
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::thread::id EndThread() {
    std::lock_guard<std::mutex> lock(mu_);
    return end_thread_;
  }

 private:
  std::function<HandleResult(const std::string&)> answer_;
  std::mutex mu_;
  std::vector<std::string> events_;
  std::thread::id end_thread_;
};

class IOPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(log_.ok());
    input_ = std::make_shared<QueuedSource::Control>();
    publisher_ = NewIOPublisher(std::make_unique<QueuedSource>(input_));
  }
  void TearDown() override {
    input_->Close();
    publisher_.reset();  // joins the reader thread
  }

  // Ends the input and waits for the reader thread to finish.
  void Finish() {
    input_->Close();
    publisher_.reset();
  }

  plog::LogCapture log_;
  std::shared_ptr<QueuedSource::Control> input_;
  std::unique_ptr<IOPublisher> publisher_;
};

TEST_F(IOPublisherTest, PromptsBeforeEachReadAndHandsLinesOnAsRead) {
  ASSERT_TRUE(input_->WaitForReads(1));  // the reader waits with no listener
  auto l = std::make_shared<RecordingListener>();
  publisher_->Listen(l);
  EXPECT_THAT(l->Events(), ElementsAre("pre"));  // shown at once, by Listen

  input_->Push("Ahri\r\n\n  Mixed Case \n");
  input_->Push("last without line end");
  Finish();

  EXPECT_THAT(l->Events(),
              ElementsAre("pre", "handle:Ahri\r\n", "pre", "handle:\n", "pre",
                          "handle:  Mixed Case \n", "pre", "handle:last without line end"));
  // One log line for the end of input; no prompt and no read after it.
  EXPECT_THAT(log_.Messages(), ElementsAre("unable to read input: EOF"));
}

TEST_F(IOPublisherTest, EndOfInputStopsReadingAndHandsOnTheEmptyRest) {
  ASSERT_TRUE(input_->WaitForReads(1));
  auto l = std::make_shared<RecordingListener>();
  publisher_->Listen(l);
  input_->Push("zed\n");
  input_->Close();
  publisher_.reset();  // returns only because the reader thread ended

  EXPECT_THAT(l->Events(), ElementsAre("pre", "handle:zed\n", "pre", "handle:"));
  EXPECT_EQ(input_->Reads(), 2);
  EXPECT_THAT(log_.Messages(), ElementsAre("unable to read input: EOF"));
}

// A line too long for any name or command reaches no one, and the log says
// why; the prompt comes again.
TEST_F(IOPublisherTest, ALineOverTheCapIsLoggedAndDropped) {
  ASSERT_TRUE(input_->WaitForReads(1));
  auto l = std::make_shared<RecordingListener>();
  publisher_->Listen(l);
  input_->Push(std::string(128 * 1024 + 1, 'x') + "\nzed\n");
  Finish();
  EXPECT_THAT(l->Events(), ElementsAre("pre", "pre", "handle:zed\n", "pre", "handle:"));
  EXPECT_THAT(log_.Messages(),
              ElementsAre("A console line of more than 131072 bytes was ignored: no name or "
                          "command is that long",
                          "unable to read input: EOF"));
}

TEST_F(IOPublisherTest, LinesWithoutAListenerAreDropped) {
  input_->Push("dropped\n");
  ASSERT_TRUE(input_->WaitForReads(2));  // the line was taken and the reader reads again
  auto l = std::make_shared<RecordingListener>();
  publisher_->Listen(l);
  input_->Push("kept\n");
  ASSERT_TRUE(input_->WaitForReads(3));
  publisher_->RemoveListener();
  input_->Push("dropped too\n");
  Finish();

  // The read that was waiting when the listener was removed reaches nobody,
  // and nothing about dropped lines is logged.
  EXPECT_THAT(l->Events(), ElementsAre("pre", "handle:kept\n", "pre"));
  EXPECT_THAT(log_.Messages(), ElementsAre("unable to read input: EOF"));
}

TEST_F(IOPublisherTest, ListenerReplacedWhileAReadWaitsGetsTheLine) {
  auto old_listener = std::make_shared<RecordingListener>();
  publisher_->Listen(old_listener);
  ASSERT_TRUE(input_->WaitForReads(1));
  auto new_listener = std::make_shared<RecordingListener>();
  publisher_->Listen(new_listener);
  input_->Push("lux\n");
  Finish();

  for (const std::string& e : old_listener->Events()) EXPECT_EQ(e, "pre");
  EXPECT_THAT(new_listener->Events(), ElementsAre("pre", "handle:lux\n", "pre", "handle:"));
}

TEST_F(IOPublisherTest, ListenerErrorsAreLoggedAndPromptedAgain) {
  ASSERT_TRUE(input_->WaitForReads(1));
  auto l = std::make_shared<RecordingListener>([](const std::string& line) {
    if (line == "bad\n") return HandleResult{Errorf("unable to get game settings: %s", "boom")};
    return HandleResult{};
  });
  publisher_->Listen(l);
  input_->Push("bad\ngood\n");
  Finish();

  EXPECT_THAT(l->Events(),
              ElementsAre("pre", "handle:bad\n", "pre", "handle:good\n", "pre", "handle:"));
  EXPECT_THAT(log_.Messages(),
              ElementsAre("error handling input: unable to get game settings: boom",
                          "unable to read input: EOF"));
}

TEST_F(IOPublisherTest, QuitEndsTheLoopAndCallsEndLoopOnce) {
  ASSERT_TRUE(input_->WaitForReads(1));
  auto l = std::make_shared<RecordingListener>([](const std::string& line) {
    return HandleResult{OkStatus(), line == "exit\n"};
  });
  publisher_->Listen(l);
  input_->Push("exit\nnever read\n");
  ASSERT_TRUE(EventuallyTrue([&] { return l->Events().size() == 3; }));
  // The reader has stopped: a wait for a line is not left hanging.
  LineRead after = publisher_->TakeNextLine();
  EXPECT_TRUE(after.error.has_value());
  Finish();

  EXPECT_THAT(l->Events(), ElementsAre("pre", "handle:exit\n", "end"));
  EXPECT_NE(l->EndThread(), std::this_thread::get_id());
  EXPECT_EQ(input_->Reads(), 1);
  EXPECT_THAT(log_.Messages(), IsEmpty());
}

TEST_F(IOPublisherTest, TakeNextLineClaimsExactlyOneLine) {
  auto waited = std::async(std::launch::async, [&] { return publisher_->TakeNextLine(); });
  ASSERT_TRUE(EventuallyTrue([&] { return publisher_->WaitingForTesting(); }));
  input_->Push("exit\nahri\n");
  LineRead got = waited.get();
  EXPECT_EQ(got.text, "exit\n");
  EXPECT_FALSE(got.error);

  // The next line was read while nothing was attached: dropped.
  ASSERT_TRUE(input_->WaitForReads(2));
  auto l = std::make_shared<RecordingListener>();
  publisher_->Listen(l);
  input_->Push("zed\n");
  Finish();
  EXPECT_THAT(l->Events(), ElementsAre("pre", "handle:zed\n", "pre", "handle:"));
}

// The answer to a prompt shown from on_claimed goes to the wait even when
// the reader has it before the waiting thread is back from the prompt.
TEST_F(IOPublisherTest, LineTypedDuringTheClaimedPromptReachesTheWait) {
  LineRead got = publisher_->TakeNextLine([&] {
    input_->Push("answer\n");
    ASSERT_TRUE(input_->WaitForReads(1));
  });
  EXPECT_EQ(got.text, "answer\n");
  EXPECT_FALSE(got.error);
  Finish();
}

TEST_F(IOPublisherTest, EndOfInputReleasesAWaitAndEveryLaterOne) {
  auto waited = std::async(std::launch::async, [&] { return publisher_->TakeNextLine(); });
  ASSERT_TRUE(EventuallyTrue([&] { return publisher_->WaitingForTesting(); }));
  input_->Push("partial");
  input_->Close();
  LineRead got = waited.get();
  EXPECT_EQ(got.text, "partial");
  EXPECT_EQ(got.error.value_or(""), "EOF");

  LineRead later = publisher_->TakeNextLine();  // returns at once
  EXPECT_EQ(later.text, "");
  EXPECT_EQ(later.error.value_or(""), "EOF");
  Finish();
  EXPECT_THAT(log_.Messages(), ElementsAre("unable to read input: EOF"));
}

// A listener removed and dropped by its owner while its HandleInput still
// runs on the reader thread stays alive until that call returns.
TEST_F(IOPublisherTest, RemovedListenerOutlivesItsRunningHandleInput) {
  std::promise<void> entered, release;
  auto release_future = release.get_future().share();
  auto l = std::make_shared<RecordingListener>([&](const std::string&) {
    entered.set_value();
    release_future.wait();
    return HandleResult{};
  });
  std::weak_ptr<RecordingListener> watch = l;
  ASSERT_TRUE(input_->WaitForReads(1));
  publisher_->Listen(l);
  input_->Push("slow\n");
  entered.get_future().wait();

  publisher_->RemoveListener();  // does not wait for HandleInput
  l.reset();
  EXPECT_FALSE(watch.expired());
  release.set_value();
  ASSERT_TRUE(input_->WaitForReads(2));
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace orvik::iopublisher
