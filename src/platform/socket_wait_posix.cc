/*
 * Implements SocketWaiter with poll over two descriptors: the caller's socket and the read end of
 * a private pipe. Wake writes to the pipe, which ends a poll under way in another thread and makes
 * later ones return at once.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/errno_text.h"
#include "platform/socket_wait.h"

namespace orvik::platform {
namespace {

// A pipe whose read end becomes readable, for good, when woken.
class PipeWaiter : public SocketWaiter {
 public:
  PipeWaiter(int read_end, int write_end) : read_end_(read_end), write_end_(write_end) {}
  // The waiter owns both ends. No lock guards them, so no Wait or Wake may still be running here.
  ~PipeWaiter() override {
    close(read_end_);
    close(write_end_);
  }

  Result<Outcome> Wait(SocketHandle socket, bool read, bool write,
                       std::chrono::milliseconds timeout, bool wakeable) override {
    pollfd fds[2] = {};
    fds[0].fd = static_cast<int>(socket);
    fds[0].events = static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0));
    fds[1].fd = read_end_;
    fds[1].events = POLLIN;
    // The pipe sits last, so a count of 1 leaves it out; its revents then stays zero.
    const nfds_t count = wakeable ? 2 : 1;
    int n;
    do {
      n = poll(fds, count, PollTimeout(timeout));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return Errorf("poll: %s", ErrnoText(errno));
    return OutcomeOf(n, wakeable && fds[1].revents != 0);
  }

  // The atomic exchange lets only the first caller write, however many threads call.
  void Wake() override {
    // One byte is enough: it is never read, so the pipe stays readable.
    if (woken_.exchange(true)) return;
    const char byte = 1;
    ssize_t written;
    do {
      written = write(write_end_, &byte, 1);
    } while (written < 0 && errno == EINTR);
  }

 private:
  const int read_end_;
  const int write_end_;
  std::atomic<bool> woken_{false};
};

}  // namespace

Result<std::unique_ptr<SocketWaiter>> SocketWaiter::Create() {
  int fds[2];
  // Close-on-exec keeps the pipe from leaking into programs this process starts.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return Errorf("pipe: %s", ErrnoText(errno));
  return std::unique_ptr<SocketWaiter>(std::make_unique<PipeWaiter>(fds[0], fds[1]));
}

}  // namespace orvik::platform
