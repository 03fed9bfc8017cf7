// What both systems' quit handling shares (quit_posix.cc, quit_win32.cc):
// the quit function and the count of requests since it was set. Not for use
// outside them.
#ifndef ORVIK_PLATFORM_QUIT_REGISTRY_H_
#define ORVIK_PLATFORM_QUIT_REGISTRY_H_

#include <functional>

namespace orvik::platform::quit_registry {

// Sets the function that requests call and starts their count afresh.
void Set(std::function<void()> quit);

// Counts a request: true for the first since Set. Lock-free, so a signal
// handler may call it.
bool CountFirst();

// Calls the function set last, if any (outside any lock: it may not return).
void Run();

}  // namespace orvik::platform::quit_registry

#endif  // ORVIK_PLATFORM_QUIT_REGISTRY_H_
