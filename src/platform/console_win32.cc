#include "platform/console.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace orvik::platform {
namespace {

// The input mode found at start, with kSaved set once it is stored.
constexpr unsigned long long kSaved = 1ull << 32;
std::atomic<unsigned long long> g_saved_mode{0};

}  // namespace

void UseUtf8Console() {
  // Both fail harmlessly when the process has no console.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void DisableQuickEdit() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) return;
  g_saved_mode = kSaved | mode;
  // QuickEdit is read only with ENABLE_EXTENDED_FLAGS set; the rest stays.
  SetConsoleMode(input, (mode | ENABLE_EXTENDED_FLAGS) & ~DWORD{ENABLE_QUICK_EDIT_MODE});
}

void RestoreConsoleMode() {
  const unsigned long long saved = g_saved_mode.load();
  if ((saved & kSaved) == 0) return;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // ENABLE_EXTENDED_FLAGS, so that the QuickEdit bit found is taken as it was.
  SetConsoleMode(input, static_cast<DWORD>(saved) | ENABLE_EXTENDED_FLAGS);
}

}  // namespace orvik::platform
