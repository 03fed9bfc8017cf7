// Test helper: collects the log lines written while it lives. Reading waits
// until the lines logged before the read have been written (plog::Flush).
#ifndef ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_
#define ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_

#include <cstdio>
#include <string>
#include <vector>

#include "plog/plog.h"

namespace orvik::plog {

class LogCapture {
 public:
  // With `debugLines`, Debugf lines are captured too (SetDebugLines) while
  // the capture lives; without, the capture holds what the player sees.
  explicit LogCapture(bool debugLines = true)
      : file_(std::tmpfile()), debugLinesBefore_(DebugLinesShown()) {
    SetOutputForTesting(file_);
    SetDebugLines(debugLines);
  }
  ~LogCapture() {
    SetDebugLines(debugLinesBefore_);
    SetOutputForTesting(nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // False when no file could be made for the log.
  bool ok() const { return file_ != nullptr; }

  // The messages of the complete lines written so far, without their time
  // stamps and line ends.
  std::vector<std::string> Messages() { return MessagesOf(ReadFrom(0)); }

  // The log text, time stamps included, written since the last Take() or
  // TakeMessages().
  std::string Take() {
    std::string text = ReadFrom(taken_);
    taken_ += static_cast<long>(text.size());
    return text;
  }

  // Like Messages(), for the lines written since the last Take() or
  // TakeMessages().
  std::vector<std::string> TakeMessages() {
    std::string text = ReadFrom(taken_);
    // A line still being written is left for the next call.
    text.erase(text.rfind('\n') + 1);
    taken_ += static_cast<long>(text.size());
    return MessagesOf(text);
  }

 private:
  // Everything in the file from byte `offset` on. Leaves the position at the
  // end, where the next log line goes.
  std::string ReadFrom(long offset) {
    std::string text;
    if (file_ == nullptr) return text;
    Flush();  // what was logged so far reaches the file
    std::fflush(file_);
    std::fseek(file_, offset, SEEK_SET);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

  // The messages of the complete lines of `text`. A line too short for a
  // time stamp is kept whole, so that the mismatch shows in the test.
  static std::vector<std::string> MessagesOf(const std::string& text) {
    constexpr size_t kStamp = sizeof "2025/01/02 03:04:05 " - 1;
    std::vector<std::string> messages;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      messages.push_back(line.size() >= kStamp ? line.substr(kStamp) : line);
    }
    return messages;
  }

  std::FILE* file_;
  const bool debugLinesBefore_;
  long taken_ = 0;
};

}  // namespace orvik::plog

#endif  // ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_
