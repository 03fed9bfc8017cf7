/*
 * Converts through localtime_r, which fills the caller's buffer and returns null on failure.
 */
#include "platform/local_time.h"

namespace orvik::platform {

bool ToLocalTime(std::time_t when, std::tm* out) { return localtime_r(&when, out) != nullptr; }

}  // namespace orvik::platform
