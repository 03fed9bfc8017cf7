// Making the console carry UTF-8 both ways, and keeping it from holding the
// program's output.
#ifndef ORVIK_PLATFORM_CONSOLE_H_
#define ORVIK_PLATFORM_CONSOLE_H_

namespace orvik::platform {

// Sets the console's input and output code pages to UTF-8 on Windows, so
// that the UTF-8 the program writes shows as the same characters and names
// typed at the console keep theirs (console input itself is also read as
// UTF-16 and converted, see iopublisher). Does nothing where the terminal
// already speaks the program's bytes (POSIX), or when there is no console.
// Called once at start-up.
void UseUtf8Console();

// Switches QuickEdit off for the console the program reads from (Windows):
// with it on, a click in the window starts a selection, which holds every
// write to the console until the selection ends. The console's other modes
// stay as they were, so typing and pasting work as before. Does nothing
// without a console, and on POSIX. Called once at start-up.
void DisableQuickEdit();

// Puts back the console's mode as DisableQuickEdit found it. Safe from any
// thread and more than once; does nothing when nothing was changed.
void RestoreConsoleMode();

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_CONSOLE_H_
