/*
 * Converts through localtime_s, which takes the output first and returns zero on success.
 */
#include "platform/local_time.h"

namespace orvik::platform {

bool ToLocalTime(std::time_t when, std::tm* out) { return localtime_s(out, &when) == 0; }

}  // namespace orvik::platform
