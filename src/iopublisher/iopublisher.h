// The console input publisher: the one reader of standard input.
//
// A reader thread, started by NewIOPublisher, reads input line by line and
// hands each line, exactly as read (line end included), to the listener
// attached at that moment; lines read while none is attached are dropped.
// The only other consumer of lines is TakeNextLine, which claims the next
// line for a caller that waits for it (the settings editor's first-run
// prompt), so every line reaches exactly one consumer and there is never a
// second buffered reader over the same input.
//
// A line longer than LineReader::kMaxLineBytes is logged as ignored and
// reaches no one; the prompt comes again.
//
// At the end of input the reader logs the end of input once,
// hands on the last partial line (possibly empty), and stops: it neither
// reads nor prompts again, and the thread ends.
#ifndef ORVIK_IOPUBLISHER_IOPUBLISHER_H_
#define ORVIK_IOPUBLISHER_IOPUBLISHER_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/result.h"
#include "iopublisher/input_source.h"
#include "iopublisher/line_reader.h"

namespace orvik::iopublisher {

// What a listener answers for one line.
struct HandleResult {
  Status status;      // an error is logged by the publisher, which reads on
  bool quit = false;  // ends the reader loop, then EndLoop is called
};

// Implemented by whoever answers console lines. All three operations run on
// the reader thread, except the PreInput call made by Listen.
class IOListener {
 public:
  virtual ~IOListener() = default;

  // Called once, after HandleInput of this listener returned quit and the
  // reader loop has ended.
  virtual void EndLoop() = 0;

  // One line, exactly as read: line end included, unless it is the last
  // partial line before the end of input.
  virtual HandleResult HandleInput(const std::string& line) = 0;

  // Called before each read while attached, and once by Listen.
  virtual void PreInput() = 0;
};

class IOPublisher {
 public:
  // Use NewIOPublisher.
  explicit IOPublisher(std::unique_ptr<InputSource> source);

  IOPublisher(const IOPublisher&) = delete;
  IOPublisher& operator=(const IOPublisher&) = delete;

  // Waits for the reader thread to end, which happens only at the end of
  // input or after a listener quit. The program's publisher is never
  // destroyed; tests end their input first.
  ~IOPublisher();

  // Attaches `listener`, replacing any attached one, then calls its PreInput
  // on the calling thread. A line whose read is already waiting goes to this
  // listener. The publisher shares ownership, so a listener stays alive while
  // the reader thread is inside one of its operations.
  void Listen(std::shared_ptr<IOListener> listener);

  // Detaches the listener; later lines are dropped. A HandleInput already
  // running on the reader thread finishes.
  void RemoveListener();

  // Blocks until the reader thread reads the next line and hands it here
  // instead of to a listener. Returns at once, with the end-of-input error,
  // once the reader has stopped. One caller at a time.
  //
  // `on_claimed`, when given, runs once the claim is in place and before the
  // wait begins: a prompt shown there cannot lose the line typed in answer
  // to it, however quickly it comes.
  LineRead TakeNextLine(const std::function<void()>& on_claimed = nullptr);

  // True while a TakeNextLine caller waits for its line (tests use it to
  // type only once the wait has begun).
  bool WaitingForTesting();

 private:
  void Loop();

  LineReader reader_;  // used only by the reader thread

  std::mutex mu_;
  std::condition_variable taken_;
  std::shared_ptr<IOListener> ioListener_;  // guarded by mu_
  bool wait_pending_ = false;               // guarded by mu_
  std::optional<LineRead> waited_line_;     // guarded by mu_
  std::optional<std::string> stopped_;      // guarded by mu_; why the loop ended

  std::mutex take_mu_;  // serialises TakeNextLine callers

  std::thread thread_;  // last: starts once everything above is built
};

// A publisher over the process's standard input, its reader thread already
// running and no listener attached.
std::unique_ptr<IOPublisher> NewIOPublisher();

// The same over another source (tests).
std::unique_ptr<IOPublisher> NewIOPublisher(std::unique_ptr<InputSource> source);

}  // namespace orvik::iopublisher

#endif  // ORVIK_IOPUBLISHER_IOPUBLISHER_H_
