// A stand-in for the game client's LeagueClientUx.exe, built under that
// name: it does nothing but run, carrying on its command line whatever
// arguments it was started with, so that tests can point the Windows probe
// at a process that looks like the client. It ends by itself after 15
// minutes, so that a test that dies cannot leave it behind for long.
#include <windows.h>

int main() {
  Sleep(15 * 60 * 1000);
  return 0;
}
