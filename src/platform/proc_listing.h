// The command lines of running processes, read from a /proc file system.
#ifndef ORVIK_PLATFORM_PROC_LISTING_H_
#define ORVIK_PLATFORM_PROC_LISTING_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::platform {

// Walks `proc_root` (normally "/proc") and returns the command line of every
// process whose command line contains `needle`, one process per line, each
// ending in "\n", in ascending process-id order. A command line is the
// process's arguments joined by single spaces.
//
// Processes come and go during the walk: one that vanishes, or whose command
// line cannot be read, is skipped. Only a `proc_root` that cannot be read
// fails the listing. Processes without a command line (kernel threads) are
// never listed.
//
// With `uid`, only processes whose real user id (the first "Uid:" figure of
// their status file) is `uid` are listed; a process whose status cannot be
// read is skipped like one that vanished.
Result<std::string> ListProcessCommandLines(std::string_view needle,
                                            const std::string& proc_root = "/proc",
                                            std::optional<uint32_t> uid = std::nullopt);

// The real user id of this process; none on systems without one (Windows).
std::optional<uint32_t> CurrentUserId();

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_PROC_LISTING_H_
