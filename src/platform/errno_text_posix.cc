#include "platform/errno_text.h"

#include <fmt/printf.h>
#include <signal.h>
#include <string.h>

#include <mutex>

namespace orvik::platform {
namespace {

// strerror_r comes in two flavours: XSI returns int, GNU returns the text.
[[maybe_unused]] const char* StrerrorResult(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* StrerrorResult(const char* text, const char*) { return text; }

}  // namespace

std::string ErrnoText(int err) {
  char buffer[256];
  buffer[0] = '\0';
  const char* text = StrerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return fmt::sprintf("errno %d", err);
  return text;
}

std::string SignalText(int sig) {
  // strsignal may use a static buffer.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  const char* text = ::strsignal(sig);
  if (text == nullptr) return fmt::sprintf("signal %d", sig);
  return text;
}

}  // namespace orvik::platform
