// The logging front: five entries that each log one time-stamped line to
// standard error.
//
// A line is "YYYY/MM/DD HH:MM:SS " (local time, when it was logged) followed
// by the message formatted printf-style; a line end is added unless the
// message already ends with one. Debugf lines (Orvik's own bookkeeping,
// for whoever works on it) are left out unless SetDebugLines turned them
// on; every other entry always logs.
//
// Logging never waits for the console. A line goes to a queue that one
// writer thread (started by the first line) drains, writing each line whole
// and unbuffered, so lines of two threads never mix and keep their order. A
// console that takes no output (a selection in a Windows console, a full
// pipe) delays the log, never the thread that logs. While kQueueLines lines
// wait, further lines are counted and dropped; the writer then writes, where
// they would have been, one line saying how many (kDroppedMessage). A line
// that cannot be written is dropped silently.
//
// What the program shows on its console (standard output: answers, the
// report after a game) goes through the same writer (WriteOutput), so that
// no thread but the writer ever waits on a console stream, and quitting
// never waits on one either.
#ifndef ORVIK_PLOG_PLOG_H_
#define ORVIK_PLOG_PLOG_H_

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include <fmt/printf.h>

#include "base/escape.h"

namespace orvik::plog {

// How many lines may wait for the writer before lines are dropped.
inline constexpr size_t kQueueLines = 1024;
// The line that stands for the lines dropped at one place, with their number.
inline constexpr char kDroppedMessage[] =
    "%d log lines were dropped while the console took no output";
// How long ExitNow waits for the writer to write what was logged before.
inline constexpr int kExitFlushMillis = 2000;

// Builds the line for `message` at local time `when`: the stamp, the message
// and a line end unless the message already ends with one.
std::string FormatLine(std::time_t when, std::string_view message);

// Queues FormatLine(now, message) for the log's destination; never waits
// for the destination.
void WriteLine(std::string_view message);

// Queues `text`, as it is, for `stream` (standard output, or a test's
// file): the writer writes it whole after what was queued before. Never
// waits for the stream; a caller that must know it was written calls Flush.
// Counted as a line against kQueueLines (a dropped text is counted in the
// log's drop line). Empty text: nothing.
void WriteOutput(std::FILE* stream, std::string_view text);

// Waits until every line logged before the call has been written, or
// dropped, or until `limit_millis` have passed (negative: no limit). True
// when all of them were. For tests, and before the process ends.
bool Flush(int limit_millis = -1);

// Sends log lines to `stream` instead of standard error (for tests); nullptr
// restores standard error. Lines logged before the call are written to the
// destination before it (Flush), and none is written to `stream` once a
// later call has replaced it, so the caller may close it then.
void SetOutputForTesting(std::FILE* stream);

// Whether Debugf lines are logged (off at start). For tests, which check
// them.
void SetDebugLines(bool shown);
bool DebugLinesShown();

// Sets a function that ExitNow calls first (the program puts the console's
// mode back there); nullptr: none. Set once at start-up.
void SetExitHook(void (*hook)());

// Ends the process with `code` without running static destructors (another
// thread may still be inside a library call): calls the exit hook, waits up
// to kExitFlushMillis for the lines and texts queued before (so that a fatal
// message is written), then ends. It touches no console stream itself: a
// writer stuck on a console that takes no output (a full pipe, a paused
// terminal, a selection in a Windows console) holds the stream's lock, and
// what is not written by then is lost with the process.
[[noreturn]] void ExitNow(int code);

// Sets how long ExitNow waits for the writer (kExitFlushMillis by
// default), so that tests of a stuck console end at once.
void SetExitFlushMillisForTesting(int millis);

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
  if (DebugLinesShown()) WriteLine(Sprintf(message, v...));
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

// Logs the line, then ends the process with exit status 1 (ExitNow, which
// writes the line first).
template <typename... Args>
[[noreturn]] void FatalfWithCode(const char* message, const Args&... v) {
  WriteLine(Sprintf(message, v...));
  ExitNow(1);
}

}  // namespace orvik::plog

#endif  // ORVIK_PLOG_PLOG_H_
