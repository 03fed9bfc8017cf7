// An InputSource for tests: Read blocks until the test pushes text or ends
// the input, and the test can wait until the reader has asked for more.
#ifndef ORVIK_IOPUBLISHER_QUEUED_SOURCE_FOR_TEST_H_
#define ORVIK_IOPUBLISHER_QUEUED_SOURCE_FOR_TEST_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "iopublisher/input_source.h"

namespace orvik::iopublisher {

class QueuedSource : public InputSource {
 public:
  // State shared between the source (owned by the reader) and the test.
  struct Control {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> chunks;
    bool closed = false;
    int reads = 0;  // Read calls begun

    // Makes `text` the result of one later Read.
    void Push(std::string text) {
      std::lock_guard<std::mutex> lock(mu);
      chunks.push_back(std::move(text));
      cv.notify_all();
    }
    // Every Read after the pushed text reports the end of input.
    void Close() {
      std::lock_guard<std::mutex> lock(mu);
      closed = true;
      cv.notify_all();
    }
    // Waits until at least `n` Read calls have begun.
    bool WaitForReads(int n) {
      std::unique_lock<std::mutex> lock(mu);
      return cv.wait_for(lock, std::chrono::seconds(20), [&] { return reads >= n; });
    }
    int Reads() {
      std::lock_guard<std::mutex> lock(mu);
      return reads;
    }
  };

  explicit QueuedSource(std::shared_ptr<Control> control) : c_(std::move(control)) {}

  Result<size_t> Read(char* buf, size_t n) override {
    std::unique_lock<std::mutex> lock(c_->mu);
    ++c_->reads;
    c_->cv.notify_all();
    c_->cv.wait(lock, [&] { return !c_->chunks.empty() || c_->closed; });
    if (c_->chunks.empty()) return size_t{0};
    std::string& front = c_->chunks.front();
    const size_t take = std::min(n, front.size());
    front.copy(buf, take);
    front.erase(0, take);
    if (front.empty()) c_->chunks.pop_front();
    return take;
  }

 private:
  std::shared_ptr<Control> c_;
};

// Polls `done` until it holds; false after 20 seconds.
inline bool EventuallyTrue(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvik::iopublisher

#endif  // ORVIK_IOPUBLISHER_QUEUED_SOURCE_FOR_TEST_H_
