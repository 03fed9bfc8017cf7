#include "platform/console.h"

namespace orvik::platform {

// A POSIX terminal passes the program's bytes through unchanged.
void UseUtf8Console() {}

}  // namespace orvik::platform
