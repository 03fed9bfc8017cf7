// The logging front: five entries that each write one time-stamped line to
// standard error.
//
// A line is "YYYY/MM/DD HH:MM:SS " (local time) followed by the message
// formatted printf-style; a line end is added unless the message already ends
// with one. Lines are written whole under one lock, unbuffered, so lines of
// two threads never mix. A line that cannot be written is dropped silently.
// There is no level filter: every entry always writes.
#ifndef ORVIK_PLOG_PLOG_H_
#define ORVIK_PLOG_PLOG_H_

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "base/escape.h"

namespace orvik::plog {

// Builds the line for `message` at local time `when`: the stamp, the message
// and a line end unless the message already ends with one.
std::string FormatLine(std::time_t when, std::string_view message);

// Writes FormatLine(now, message) to the log's destination.
void WriteLine(std::string_view message);

// Sends log lines to `stream` instead of standard error (for tests); nullptr
// restores standard error.
void SetOutputForTesting(std::FILE* stream);

// Flushes standard output and standard error and ends the process with
// `code` without running static destructors (another thread may still be
// inside a library call).
[[noreturn]] void ExitNow(int code);

// A value for a log line as it is formatted. Texts may come from outside
// (a champion name from the static-data service, a server's answer inside an
// error): their control characters are escaped (base/escape.h), so that a
// log line cannot drive the terminal. Other values are formatted as they are.
inline std::string LogArg(std::string_view text) { return EscapeControlCharacters(text); }
inline std::string LogArg(const std::string& text) { return EscapeControlCharacters(text); }
inline std::string LogArg(const char* text) {
  return EscapeControlCharacters(text == nullptr ? "(null)" : text);
}
template <typename T>
const T& LogArg(const T& value) {
  return value;
}

// The message of a log line: `message` formatted printf-style with the
// values, each through LogArg. The format's own text, its line end
// included, is taken as it is.
template <typename... Args>
std::string Sprintf(const char* message, const Args&... v) {
  if constexpr (sizeof...(Args) == 0) {
    return std::string(message);
  } else {
    return fmt::sprintf(message, LogArg(v)...);
  }
}

template <typename... Args>
void Debugf(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
}

template <typename... Args>
void Infof(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
}

// For messages that repeat on every poll.
template <typename... Args>
void Periodicf(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
}

template <typename... Args>
void ErrorfWithBackup(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
}

// Writes the line, then ends the process with exit status 1.
template <typename... Args>
[[noreturn]] void FatalfWithCode(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
  ExitNow(1);
}

}  // namespace orvik::plog

#endif  // ORVIK_PLOG_PLOG_H_
