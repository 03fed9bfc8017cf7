/*
 * Closes the watcher's event stream before the process ends and keeps the watcher silent
 * afterwards. Wrap hands the watcher a SharedStream that owns the real stream, while last_ refers
 * to it weakly. Close sets closed_ and closes that stream; a Next that fails from then on parks
 * its thread instead of returning the error. Both QuitNow and the listener from CloseStreamOnQuit
 * go through Close.
 */
#include "driver/stream_closer.h"

#include <chrono>
#include <thread>
#include <utility>

#include "plog/plog.h"

namespace orvik::driver {

// Hands the watcher its own reference to a stream the closer also sees.
class SharedStream : public lolclient::EventStream {
 public:
  SharedStream(std::shared_ptr<lolclient::EventStream> stream, StreamCloser* closer)
      : stream_(std::move(stream)), closer_(closer) {}

  Result<std::optional<lolclient::SessionEvent>> Next(std::chrono::milliseconds timeout) override {
    Result<std::optional<lolclient::SessionEvent>> next = stream_->Next(timeout);
    if (!next) closer_->parkIfClosed();
    return next;
  }
  void Close() override { stream_->Close(); }

 private:
  const std::shared_ptr<lolclient::EventStream> stream_;
  StreamCloser* const closer_;
};

namespace {

void ParkForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

class ClosingListener : public iopublisher::IOListener {
 public:
  ClosingListener(std::shared_ptr<iopublisher::IOListener> listener,
                  std::shared_ptr<StreamCloser> closer)
      : listener_(std::move(listener)), closer_(std::move(closer)) {}

  void EndLoop() override {
    closer_->Close();
    listener_->EndLoop();
  }
  iopublisher::HandleResult HandleInput(const std::string& line) override {
    return listener_->HandleInput(line);
  }
  void PreInput() override { listener_->PreInput(); }

 private:
  const std::shared_ptr<iopublisher::IOListener> listener_;
  const std::shared_ptr<StreamCloser> closer_;
};

}  // namespace

StreamCloser::StreamCloser(std::function<void()> park)
    : park_(park ? std::move(park) : std::function<void()>(ParkForever)) {}

void StreamCloser::parkIfClosed() {
  if (closed_.load()) park_();
}

background::StreamOpener StreamCloser::Wrap(background::StreamOpener open) {
  return [this, open = std::move(open)]() -> Result<std::unique_ptr<lolclient::EventStream>> {
    Result<std::unique_ptr<lolclient::EventStream>> opened = open();
    if (!opened) return opened.error();
    std::shared_ptr<lolclient::EventStream> stream = std::move(*opened);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Reached only after a successful open, so a failed one leaves the earlier handle in place.
      last_ = stream;
    }
    return std::unique_ptr<lolclient::EventStream>(new SharedStream(std::move(stream), this));
  };
}

void StreamCloser::Close() {
  // Set before the stream is closed, so that a Next failing because of this close already finds
  // the flag and parks.
  closed_.store(true);
  std::shared_ptr<lolclient::EventStream> stream;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Null when the watcher has dropped its stream; otherwise this reference keeps the stream
    // alive through the Close below, which runs without mu_ held.
    stream = last_.lock();
  }
  if (stream) stream->Close();
}

void QuitNow(StreamCloser& closer) {
  plog::Infof("Goodbye!\n");
  closer.Close();
  plog::ExitNow(0);
}

std::shared_ptr<iopublisher::IOListener> CloseStreamOnQuit(
    std::shared_ptr<iopublisher::IOListener> listener, std::shared_ptr<StreamCloser> closer) {
  return std::make_shared<ClosingListener>(std::move(listener), std::move(closer));
}

}  // namespace orvik::driver
