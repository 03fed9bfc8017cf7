/*
 * Runs one thread that loops over prompt, blocking read and hand-over, choosing who gets a line
 * only after the read returns. TakeNextLine and that loop meet through the claim flag, the line
 * slot and the stop reason, which mu_ guards and taken_ signals. Listener callbacks run with mu_
 * released, so a listener can call Listen or RemoveListener from inside them.
 */
#include "iopublisher/iopublisher.h"

#include <utility>

#include "plog/plog.h"

namespace orvik::iopublisher {

IOPublisher::IOPublisher(std::unique_ptr<InputSource> source)
    : reader_(std::move(source)), thread_([this] { Loop(); }) {}

IOPublisher::~IOPublisher() {
  if (thread_.joinable()) thread_.join();
}

void IOPublisher::Listen(std::shared_ptr<IOListener> listener) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ioListener_ = listener;
  }
  if (listener != nullptr) listener->PreInput();
}

void IOPublisher::RemoveListener() {
  std::shared_ptr<IOListener> dropped;  // released outside the lock
  std::lock_guard<std::mutex> lock(mu_);
  dropped = std::move(ioListener_);
}

LineRead IOPublisher::TakeNextLine(const std::function<void()>& on_claimed) {
  std::lock_guard<std::mutex> one_caller(take_mu_);
  std::unique_lock<std::mutex> lock(mu_);
  // Once the reader has stopped no claim is made, since nothing would ever fill it; on_claimed
  // still runs, then the stop reason is returned.
  if (!stopped_) wait_pending_ = true;
  if (on_claimed) {
    lock.unlock();
    on_claimed();
    lock.lock();
  }
  if (wait_pending_) {
    // The line may already have come while on_claimed ran unlocked; the predicate then holds at
    // once and the missed notify does no harm.
    taken_.wait(lock, [this] { return waited_line_.has_value() || stopped_.has_value(); });
    wait_pending_ = false;
    // Checked before stopped_, so a last partial line still reaches the caller, with its error.
    if (waited_line_) {
      LineRead line = std::move(*waited_line_);
      waited_line_.reset();
      return line;
    }
  }
  return LineRead{"", *stopped_};
}

bool IOPublisher::WaitingForTesting() {
  std::lock_guard<std::mutex> lock(mu_);
  return wait_pending_ && !waited_line_;
}

void IOPublisher::Loop() {
  std::shared_ptr<IOListener> quitter;
  for (;;) {
    std::shared_ptr<IOListener> listener;
    {
      std::lock_guard<std::mutex> lock(mu_);
      listener = ioListener_;
    }
    if (listener != nullptr) listener->PreInput();
    // Dropped so that a listener detached during the blocking read is not kept alive by it.
    listener.reset();

    LineRead line = reader_.ReadLine();
    const bool ended = line.error.has_value();
    if (line.too_long) {
      plog::ErrorfWithBackup(
          "A console line of more than %d bytes was ignored: no name or command is that long",
          LineReader::kMaxLineBytes);
    }
    if (ended) plog::ErrorfWithBackup("unable to read input: %s", *line.error);
    // No one is given a line that was not kept; the prompt comes again.
    if (line.too_long && !ended) continue;

    {
      std::lock_guard<std::mutex> lock(mu_);
      if (ended) stopped_ = *line.error;
      // A second line read before the caller collects the first goes to the listener instead of
      // overwriting it.
      if (wait_pending_ && !waited_line_) {
        waited_line_ = std::move(line);
      } else {
        // The slot may have changed while the read was waiting.
        listener = ioListener_;
      }
    }
    taken_.notify_all();

    if (listener != nullptr) {
      HandleResult r = listener->HandleInput(line.text);
      if (!r.status) plog::ErrorfWithBackup("error handling input: %s", r.status.error().message());
      if (r.quit) {
        quitter = std::move(listener);
        break;
      }
    }
    // Every further read would report the end at once: stop here instead of
    // spinning through log lines and prompts.
    if (ended) return;
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Keeps the read error if the listener quit on the last line.
    if (!stopped_) stopped_ = "input reader stopped";
  }
  taken_.notify_all();
  quitter->EndLoop();
}

std::unique_ptr<IOPublisher> NewIOPublisher() { return NewIOPublisher(NewStdinSource()); }

std::unique_ptr<IOPublisher> NewIOPublisher(std::unique_ptr<InputSource> source) {
  return std::make_unique<IOPublisher>(std::move(source));
}

}  // namespace orvik::iopublisher
