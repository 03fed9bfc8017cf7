// The current user's home directory.
#ifndef ORVIK_PLATFORM_HOME_H_
#define ORVIK_PLATFORM_HOME_H_

#include <string>

#include "base/result.h"

namespace orvik::platform {

// The user's home directory: $HOME on POSIX systems, %USERPROFILE% on
// Windows. Fails when the variable is not set or empty.
Result<std::string> HomeDirectory();

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_HOME_H_
