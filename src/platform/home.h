// The current user's home directory and Documents folder.
#ifndef ORVIK_PLATFORM_HOME_H_
#define ORVIK_PLATFORM_HOME_H_

#include <string>

#include "base/result.h"

namespace orvik::platform {

// The user's home directory: $HOME on POSIX systems, %USERPROFILE% on
// Windows. Fails when the variable is not set or empty.
Result<std::string> HomeDirectory();

// The user's Documents folder as the system knows it. Windows: the known
// folder FOLDERID_Documents, which follows a folder the user or OneDrive
// moved (another drive, "OneDrive\Documents") and a profile folder named
// other than the user; fails when the system gives none. Elsewhere:
// "<HomeDirectory()>/Documents", failing as HomeDirectory does.
Result<std::string> DocumentsFolder();

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_HOME_H_
