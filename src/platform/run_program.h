// Running a program to its end and capturing what it writes.
#ifndef ORVIK_PLATFORM_RUN_PROGRAM_H_
#define ORVIK_PLATFORM_RUN_PROGRAM_H_

#include <string>
#include <vector>

#include "base/result.h"

namespace orvik::platform {

// Runs the program `name`, found on the executable search path (PATH), with
// `args` as its arguments, each passed on unchanged as one argument. No shell
// is involved. Its standard input is empty, its standard error is discarded,
// and its standard output is captured whole. Waits without a time limit for
// the program to end and returns everything it wrote to standard output.
//
// Fails, returning no output, when the program cannot be found or started
// (for example `exec: "wmic": executable file not found in $PATH`), when it
// ends with a non-zero exit status ("exit status 1") or by a signal, or when
// its output cannot be read.
//
// When `started` is not null it is set to whether the program's process was
// created, so that a caller can tell "could not start it" from "it failed".
//
// Safe to call from several threads at once.
Result<std::string> RunProgram(const std::string& name, const std::vector<std::string>& args,
                               bool* started = nullptr);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_RUN_PROGRAM_H_
