#include "driver/stream_closer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik::driver {
namespace {

// Counts how often it was closed; `alive` says whether it still exists.
class CountingStream : public lolclient::EventStream {
 public:
  CountingStream(std::atomic<int>* closes, std::atomic<bool>* alive)
      : closes_(closes), alive_(alive) {
    *alive_ = true;
  }
  ~CountingStream() override { *alive_ = false; }
  Result<std::optional<lolclient::SessionEvent>> Next(std::chrono::milliseconds) override {
    return std::optional<lolclient::SessionEvent>();
  }
  void Close() override { ++*closes_; }

 private:
  std::atomic<int>* const closes_;
  std::atomic<bool>* const alive_;
};

class RecordingListener : public iopublisher::IOListener {
 public:
  explicit RecordingListener(std::vector<std::string>* calls) : calls_(calls) {}
  void EndLoop() override { calls_->push_back("end"); }
  iopublisher::HandleResult HandleInput(const std::string& line) override {
    calls_->push_back("input " + line);
    return {OkStatus(), line == "exit"};
  }
  void PreInput() override { calls_->push_back("prompt"); }

 private:
  std::vector<std::string>* const calls_;
};

TEST(StreamCloserTest, QuittingClosesTheOpenStreamFirst) {
  std::atomic<int> closes{0};
  std::atomic<bool> alive{false};
  auto closer = std::make_shared<StreamCloser>();
  background::StreamOpener open =
      closer->Wrap([&]() -> Result<std::unique_ptr<lolclient::EventStream>> {
        return std::unique_ptr<lolclient::EventStream>(new CountingStream(&closes, &alive));
      });
  std::vector<std::string> calls;
  auto listener = CloseStreamOnQuit(std::make_shared<RecordingListener>(&calls), closer);

  Result<std::unique_ptr<lolclient::EventStream>> stream = open();
  ASSERT_TRUE(stream);
  listener->PreInput();
  EXPECT_TRUE(listener->HandleInput("exit").quit);
  EXPECT_EQ(closes, 0);
  listener->EndLoop();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"prompt", "input exit", "end"}));

  // The watcher's stream is its own: dropping it destroys it, and a quit
  // afterwards has nothing to close.
  stream->reset();
  EXPECT_FALSE(alive);
  closer->Close();
  EXPECT_EQ(closes, 1);
}

// Fails every Next, as a stream that ended does.
class EndedStream : public lolclient::EventStream {
 public:
  Result<std::optional<lolclient::SessionEvent>> Next(std::chrono::milliseconds) override {
    return Error("WebSocket closed");
  }
  void Close() override {}
};

// After "Goodbye!" the watcher neither reports the stream's end nor asks
// the client instead: its stream parks it until the process ends. A stream
// that ends before anyone quit is reported as ever.
TEST(StreamCloserTest, AStreamEndingAfterTheQuitParksTheWatcher) {
  int parked = 0;
  StreamCloser closer([&parked] { ++parked; });
  background::StreamOpener open =
      closer.Wrap([]() -> Result<std::unique_ptr<lolclient::EventStream>> {
        return std::unique_ptr<lolclient::EventStream>(new EndedStream());
      });
  Result<std::unique_ptr<lolclient::EventStream>> stream = open();
  ASSERT_TRUE(stream);

  EXPECT_FALSE((*stream)->Next(std::chrono::milliseconds(0)));
  EXPECT_EQ(parked, 0);
  closer.Close();
  EXPECT_FALSE((*stream)->Next(std::chrono::milliseconds(0)));
  EXPECT_EQ(parked, 1);
}

TEST(StreamCloserTest, AFailedOpenIsPassedOnAndLeavesNothingToClose) {
  auto closer = std::make_shared<StreamCloser>();
  background::StreamOpener open = closer->Wrap(
      []() -> Result<std::unique_ptr<lolclient::EventStream>> { return Errorf("refused: 404"); });
  Result<std::unique_ptr<lolclient::EventStream>> stream = open();
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error().message(), "refused: 404");
  closer->Close();  // nothing open: no effect
}

}  // namespace
}  // namespace orvik::driver
