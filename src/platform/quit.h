// Requests from outside to end the program: the user's interrupt, the
// terminal or console going away, the system ending the session.
//
// POSIX: SIGINT, SIGTERM and SIGHUP. Windows: Ctrl-C, Ctrl-Break, the
// console window closed, log-off and shutdown (SetConsoleCtrlHandler;
// Windows ends the process itself about 5 seconds after a close, log-off or
// shutdown). One file per system implements this interface.
#ifndef ORVIK_PLATFORM_QUIT_H_
#define ORVIK_PLATFORM_QUIT_H_

#include <functional>

namespace orvik::platform {

// The exit status when a second interrupt ends the process at once.
inline constexpr int kInterruptedStatus = 130;

// From now on, the first such request calls `quit` once, on a thread of its
// own (never inside a signal handler), which is expected to end the process;
// later requests do not call it again. An interrupt (SIGINT, Ctrl-C,
// Ctrl-Break) that comes while `quit` runs ends the process at once with
// kInterruptedStatus, without writing anything. Called once at start-up;
// a later call replaces `quit` and starts afresh (tests).
void OnQuitRequest(std::function<void()> quit);

// What a test can ask for as the system would: an interrupt (SIGINT, or
// Ctrl-C), or an end of the session (SIGTERM, or the console closed).
enum class QuitRequest { kInterrupt, kEnd };

// Delivers `request` to this process as the system does: POSIX raises the
// signal; Windows calls the console handler on a new thread with the event
// (Wine delivers no console events to a process without a console).
void RequestQuitForTesting(QuitRequest request);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_QUIT_H_
