#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/quit.h"
#include "platform/quit_registry.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Windows calls the console handler on a new thread for each event; the
// handler runs the quit function there. For a close, log-off or shutdown,
// the process ends when the handler returns (or after about 5 seconds), so
// the handler does not return while the first request is being carried out.
namespace orvik::platform {
namespace {

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (!quit_registry::CountFirst()) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) std::_Exit(kInterruptedStatus);
    // The first request is ending the process; returning would end it now.
    Sleep(INFINITE);
  }
  quit_registry::Run();
  return TRUE;
}

}  // namespace

void OnQuitRequest(std::function<void()> quit) {
  quit_registry::Set(std::move(quit));
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

void RequestQuitForTesting(QuitRequest request) {
  const DWORD event = request == QuitRequest::kInterrupt ? CTRL_C_EVENT : CTRL_CLOSE_EVENT;
  std::thread([event] { OnConsoleEvent(event); }).detach();
}

}  // namespace orvik::platform
