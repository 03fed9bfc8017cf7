#include "driver/stream_closer.h"

#include <utility>

#include "plog/plog.h"

namespace orvik::driver {
namespace {

// Hands the watcher its own reference to a stream the closer also sees.
class SharedStream : public lolclient::EventStream {
 public:
  explicit SharedStream(std::shared_ptr<lolclient::EventStream> stream)
      : stream_(std::move(stream)) {}

  Result<std::optional<lolclient::SessionEvent>> Next(std::chrono::milliseconds timeout) override {
    return stream_->Next(timeout);
  }
  void Close() override { stream_->Close(); }

 private:
  const std::shared_ptr<lolclient::EventStream> stream_;
};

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

background::StreamOpener StreamCloser::Wrap(background::StreamOpener open) {
  return [this, open = std::move(open)]() -> Result<std::unique_ptr<lolclient::EventStream>> {
    Result<std::unique_ptr<lolclient::EventStream>> opened = open();
    if (!opened) return opened.error();
    std::shared_ptr<lolclient::EventStream> stream = std::move(*opened);
    {
      std::lock_guard<std::mutex> lock(mu_);
      last_ = stream;
    }
    return std::unique_ptr<lolclient::EventStream>(new SharedStream(std::move(stream)));
  };
}

void StreamCloser::Close() {
  std::shared_ptr<lolclient::EventStream> stream;
  {
    std::lock_guard<std::mutex> lock(mu_);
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
