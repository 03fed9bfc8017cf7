#include "platform/quit.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace orvik::platform {
namespace {

// Counts the calls of the quit function and lets a test wait for them.
class Calls {
 public:
  std::function<void()> Function() {
    return [this] {
      std::lock_guard<std::mutex> lock(mu_);
      ++count_;
      thread_ = std::this_thread::get_id();
      cv_.notify_all();
    };
  }
  void WaitFor(int n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mu_);
    return count_;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(mu_);
    return thread_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
  std::thread::id thread_;
};

// Each kind of request calls the quit function, on a thread of its own.
TEST(QuitTest, TheFirstRequestCallsQuitOnItsOwnThread) {
  for (QuitRequest request : {QuitRequest::kEnd, QuitRequest::kInterrupt}) {
    Calls calls;
    OnQuitRequest(calls.Function());
    RequestQuitForTesting(request);
    calls.WaitFor(1);
    EXPECT_NE(calls.thread(), std::this_thread::get_id());
    OnQuitRequest(nullptr);
  }
}

#if !defined(_WIN32)
// Only the first request calls it: a second end of the session while the
// first is carried out changes nothing. (POSIX only: raise() delivers the
// signal before it returns, so the request is over when the test goes on;
// on Windows the handler's thread of a second close waits for ever.)
TEST(QuitTest, LaterRequestsDoNotCallQuitAgain) {
  Calls first;
  OnQuitRequest(first.Function());
  RequestQuitForTesting(QuitRequest::kEnd);
  first.WaitFor(1);
  RequestQuitForTesting(QuitRequest::kEnd);
  RequestQuitForTesting(QuitRequest::kEnd);

  // Afresh: the next request is the first again, and the quit function
  // before was called once in all.
  Calls second;
  OnQuitRequest(second.Function());
  RequestQuitForTesting(QuitRequest::kInterrupt);
  second.WaitFor(1);
  EXPECT_EQ(first.count(), 1);
  OnQuitRequest(nullptr);
}
#endif

// A second interrupt while the quit function runs (the stream's close
// waits, say) ends the process at once.
TEST(QuitDeathTest, ASecondInterruptEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::mutex mu;
        std::condition_variable cv;
        bool quitting = false;
        OnQuitRequest([&] {
          {
            std::lock_guard<std::mutex> lock(mu);
            quitting = true;
          }
          cv.notify_all();
          for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
        RequestQuitForTesting(QuitRequest::kInterrupt);
        {
          std::unique_lock<std::mutex> lock(mu);
          cv.wait(lock, [&] { return quitting; });
        }
        RequestQuitForTesting(QuitRequest::kInterrupt);
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(kInterruptedStatus), "");
}

}  // namespace
}  // namespace orvik::platform
