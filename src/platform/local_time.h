// The local time of a moment, as the system's time zone gives it.
// One file per system implements this interface.
#ifndef ORVIK_PLATFORM_LOCAL_TIME_H_
#define ORVIK_PLATFORM_LOCAL_TIME_H_

#include <ctime>

namespace orvik::platform {

// Converts `when` to local time in `*out`; thread-safe. False when the
// system cannot convert it (`*out` is then unspecified).
bool ToLocalTime(std::time_t when, std::tm* out);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_LOCAL_TIME_H_
