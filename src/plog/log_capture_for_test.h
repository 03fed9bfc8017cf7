// Test helper: collects the log lines written while it lives.
#ifndef ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_
#define ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_

#include <cstdio>
#include <string>
#include <vector>

#include "plog/plog.h"

namespace orvik::plog {

class LogCapture {
 public:
  LogCapture() : file_(std::tmpfile()) { SetOutputForTesting(file_); }
  ~LogCapture() {
    SetOutputForTesting(nullptr);
    std::fclose(file_);
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The messages of the complete lines written so far, without their time
  // stamps and line ends.
  std::vector<std::string> Messages() {
    std::fflush(file_);
    std::rewind(file_);
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      lines.push_back(line.substr(std::string("2025/01/02 03:04:05 ").size()));
      line.clear();
    }
    return lines;
  }

 private:
  std::FILE* file_;
};

}  // namespace orvik::plog

#endif  // ORVIK_PLOG_LOG_CAPTURE_FOR_TEST_H_
