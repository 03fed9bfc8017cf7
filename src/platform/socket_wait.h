// Waiting for a socket to become readable or writable, in a way that another
// thread can cut short: the waiter's Wake ends the wait under way and every
// later one, so that a connection can be closed while a receive waits.
#ifndef ORVIK_PLATFORM_SOCKET_WAIT_H_
#define ORVIK_PLATFORM_SOCKET_WAIT_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "base/result.h"

namespace orvik::platform {

// A socket as the system names it: a file descriptor on POSIX systems, a
// SOCKET on Windows, converted to an integer of pointer width.
using SocketHandle = std::uintptr_t;

class SocketWaiter {
 public:
  enum class Outcome {
    kReady,    // the socket is readable or writable as asked, or has failed
    kTimeout,  // nothing happened in time
    kWoken,    // Wake was called (now or before)
  };

  // Fails when the system cannot give the waiter its wake-up channel.
  static Result<std::unique_ptr<SocketWaiter>> Create();

  virtual ~SocketWaiter() = default;

  // Waits at most `timeout` until `socket` is readable (when `read`) or
  // writable (when `write`). With `wakeable` false, Wake is not watched: for
  // the last writes of a connection being closed. Fails only when the
  // system's wait itself fails.
  virtual Result<Outcome> Wait(SocketHandle socket, bool read, bool write,
                               std::chrono::milliseconds timeout, bool wakeable = true) = 0;

  // Makes the wait under way, and every later wakeable one, return kWoken.
  // Safe to call from any thread, more than once.
  virtual void Wake() = 0;

 protected:
  // The outcome of a poll that found `ready` entries ready, the wake-up
  // channel among them when `woken`: a wake-up wins over the socket.
  static Outcome OutcomeOf(int ready, bool woken) {
    if (woken) return Outcome::kWoken;
    return ready == 0 ? Outcome::kTimeout : Outcome::kReady;
  }
};

// `timeout` as the system's poll takes it: whole milliseconds, from 0 up to
// about twelve days (a longer wait is cut to that, a negative one to none).
inline int PollTimeout(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 1 << 30));
}

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_SOCKET_WAIT_H_
