// Running a program to its end and capturing what it writes.
#ifndef ORVIK_PLATFORM_RUN_PROGRAM_H_
#define ORVIK_PLATFORM_RUN_PROGRAM_H_

#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"

namespace orvik::platform {

// How long RunProgram lets a program run by default.
inline constexpr std::chrono::milliseconds kProgramTimeLimit{30000};

// Runs the program `name`, found on the executable search path (PATH), with
// `args` as its arguments, each passed on unchanged as one argument. No shell
// is involved. Its standard input is empty, its standard error is discarded,
// and its standard output is captured whole. Waits for the program to end
// and returns everything it wrote to standard output.
//
// A program still running `time_limit` after its start is ended (on POSIX
// systems with its whole process group, which it leads) and the call fails
// with TimedOutMessage: a hung listing program must not hold up its caller
// for ever.
//
// Fails, returning no output, when the program cannot be found or started
// (for example `exec: "wmic": executable file not found in $PATH`), when it
// ends with a non-zero exit status ("exit status 1") or by a signal, when
// its output cannot be read, or when it runs out of time.
//
// When `started` is not null it is set to whether the program's process was
// created, so that a caller can tell "could not start it" from "it failed".
//
// Safe to call from several threads at once.
Result<std::string> RunProgram(const std::string& name, const std::vector<std::string>& args,
                               bool* started = nullptr,
                               std::chrono::milliseconds time_limit = kProgramTimeLimit);

// The error of a program that ran out of time, such as "wmic timed out after
// 30 s" (or "after 200 ms" for a limit that is no whole number of seconds).
inline std::string TimedOutMessage(const std::string& name, std::chrono::milliseconds time_limit) {
  const long long ms = time_limit.count();
  return name + " timed out after " +
         (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
}

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_RUN_PROGRAM_H_
