#include "platform/console.h"

namespace orvik::platform {

// A POSIX terminal passes the program's bytes through unchanged.
void UseUtf8Console() {}

// A POSIX terminal's selection never holds the program's output.
void DisableQuickEdit() {}
void RestoreConsoleMode() {}

}  // namespace orvik::platform
