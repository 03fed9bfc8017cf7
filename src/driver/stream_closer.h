// Closing the client's event stream when the player quits.
//
// "exit" ends the process at once (the watcher's thread is never unwound),
// so the stream the watcher has open would end without a close frame. The
// cycle opens the stream through a StreamCloser, which keeps a weak handle
// on it, and wraps the console listener so that quitting closes it first.
#ifndef ORVIK_DRIVER_STREAM_CLOSER_H_
#define ORVIK_DRIVER_STREAM_CLOSER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "background/feed.h"
#include "iopublisher/iopublisher.h"
#include "lolclient/event_stream.h"

namespace orvik::driver {

// Thread-safe.
class StreamCloser {
 public:
  // `park` is where the watcher goes when its stream ends after Close: the
  // program is ending, and nothing more is to be logged or asked of the
  // client. Empty: it waits for the end of the process.
  explicit StreamCloser(std::function<void()> park = nullptr);

  // An opener that opens through `open` and keeps a weak handle on the
  // stream it gives; the stream itself stays the watcher's (destroying it
  // closes it as before). The closer must outlive the opener.
  background::StreamOpener Wrap(background::StreamOpener open);

  // Closes the stream last opened, when it is still open somewhere, for the
  // end of the program: a stream of this closer that ends from now on
  // parks its caller (see the constructor) rather than report the loss.
  void Close();

 private:
  friend class SharedStream;
  // Called by a stream of this closer whose Next failed.
  void parkIfClosed();

  const std::function<void()> park_;
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::weak_ptr<lolclient::EventStream> last_;
};

// Ends the program as "exit" does, for a request to quit from outside
// (platform/quit.h): logs "Goodbye!", closes `closer`'s stream with its close
// frame, and ends the process with status 0 (plog::ExitNow, which writes the
// log first; the settings store's lock goes with the process).
[[noreturn]] void QuitNow(StreamCloser& closer);

// A console listener that closes `closer`'s stream before `listener` ends
// the loop, and otherwise passes everything to `listener`.
std::shared_ptr<iopublisher::IOListener> CloseStreamOnQuit(
    std::shared_ptr<iopublisher::IOListener> listener, std::shared_ptr<StreamCloser> closer);

}  // namespace orvik::driver

#endif  // ORVIK_DRIVER_STREAM_CLOSER_H_
