// Thread-safe texts for errno values and signal numbers (POSIX only).
#ifndef ORVIK_PLATFORM_ERRNO_TEXT_H_
#define ORVIK_PLATFORM_ERRNO_TEXT_H_

#include <string>

namespace orvik::platform {

// The system's description of `err`, e.g. "No such file or directory".
std::string ErrnoText(int err);

// The system's description of signal `sig`, e.g. "Killed".
std::string SignalText(int sig);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_ERRNO_TEXT_H_
