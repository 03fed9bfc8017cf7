#include "plog/plog.h"

#include <cstdlib>
#include <mutex>

namespace orvik::plog {
namespace {

std::mutex& LogMutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed: used until _Exit
  return *mu;
}

std::FILE* g_output = nullptr;  // guarded by LogMutex(); nullptr: stderr

bool LocalTime(std::time_t when, std::tm* out) {
#if defined(_WIN32)
  return localtime_s(out, &when) == 0;
#else
  return localtime_r(&when, out) != nullptr;
#endif
}

}  // namespace

std::string FormatLine(std::time_t when, std::string_view message) {
  std::tm tm{};
  if (!LocalTime(when, &tm)) tm = std::tm{};
  std::string line = fmt::sprintf("%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void WriteLine(std::string_view message) {
  const std::string line = FormatLine(std::time(nullptr), message);
  std::lock_guard<std::mutex> lock(LogMutex());
  std::FILE* out = g_output != nullptr ? g_output : stderr;
  // Errors are ignored on purpose: logging never fails its caller.
  (void)std::fwrite(line.data(), 1, line.size(), out);
  (void)std::fflush(out);
}

void SetOutputForTesting(std::FILE* stream) {
  std::lock_guard<std::mutex> lock(LogMutex());
  g_output = stream;
}

void ExitNow(int code) {
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace orvik::plog
