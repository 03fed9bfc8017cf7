// Making the console carry UTF-8 both ways.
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

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_CONSOLE_H_
