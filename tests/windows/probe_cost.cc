// Runs the Windows probe again and again, for measuring what one probe
// costs (tests/windows/measure-probe.sh):
//
//   probe_cost native COUNT [INTERVAL_MS]   the native probe (no program started)
//   probe_cost wmic COUNT [INTERVAL_MS]     the earlier probe: run
//                                           `wmic PROCESS WHERE name='LeagueClientUx.exe'
//                                           GET commandline` and search its output
//
// The first probe is made at once, then one every INTERVAL_MS (default 0).
// At the end it prints how many probes found the client and its own CPU
// time; the CPU time of the programs it started is measured from outside.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "discovery/discovery.h"
#include "discovery/process_reader.h"
#include "discovery/windows_probe.h"
#include "platform/run_program.h"

namespace {

double CpuSeconds() {
  FILETIME created, ended, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
  auto seconds = [](FILETIME t) {
    return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int main(int argc, char** argv) {
  using namespace orvik;
  if (argc < 3 || (std::strcmp(argv[1], "native") != 0 && std::strcmp(argv[1], "wmic") != 0)) {
    std::fprintf(stderr, "usage: probe_cost native|wmic COUNT [INTERVAL_MS]\n");
    return 2;
  }
  const bool native = std::strcmp(argv[1], "native") == 0;
  const int count = std::atoi(argv[2]);
  const DWORD interval = argc > 3 ? static_cast<DWORD>(std::atoi(argv[3])) : 0;

  std::unique_ptr<discovery::ProcessReader> reader = discovery::NewProcessReader();
  int found = 0, failed = 0;
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (i > 0 && interval > 0) Sleep(interval);
    if (native) {
      Result<discovery::Sighting> s = discovery::ProbeWindows(*reader);
      if (!s) {
        ++failed;
      } else if (s->found == discovery::Found::kClient) {
        ++found;
      }
    } else {
      Result<std::string> listing = platform::RunProgram(
          "wmic", {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"});
      std::string port;
      if (!listing) {
        ++failed;
      } else if (discovery::FindArgument(*listing, "--app-port=", &IsDigit, &port)) {
        ++found;
      }
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("probes=%d found=%d failed=%d own_cpu_ms=%.3f wall_s=%.3f\n", count, found, failed,
              (CpuSeconds() - cpu0) * 1000.0, wall);
  return 0;
}
