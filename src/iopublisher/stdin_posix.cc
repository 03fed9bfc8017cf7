// Standard input on POSIX systems: plain read(2) on a file descriptor.
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <memory>

#include "iopublisher/input_source.h"
#include "platform/errno_text.h"

namespace orvik::iopublisher {
namespace {

class FdSource : public InputSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}

  Result<size_t> Read(char* buf, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor left in non-blocking mode: sleep until it is readable
        // rather than spinning.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return Errorf("read /dev/stdin: %s", platform::ErrnoText(errno));
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InputSource> NewStdinSource() { return std::make_unique<FdSource>(STDIN_FILENO); }

std::unique_ptr<InputSource> NewFdSource(int fd) { return std::make_unique<FdSource>(fd); }

}  // namespace orvik::iopublisher
