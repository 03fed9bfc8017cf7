// A stand-in for wmic.exe that does what `wmic PROCESS WHERE
// name='LeagueClientUx.exe' GET commandline` does, for measuring the earlier
// probe where no real wmic runs (tests/windows/measure-probe.sh): it takes a
// snapshot of every process, opens each and reads its command line (as the
// WMI process provider does for all of them), and prints wmic's table of
// those named LeagueClientUx.exe. It ignores its arguments.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "discovery/process_reader.h"

int main() {
  using namespace orvik::discovery;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  std::string table = "CommandLine  \r\r\n";
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    std::optional<CommandLine> line = ReadCommandLineByQuery(entry.th32ProcessID);
    if (!line) line = ReadCommandLineFromEnvironmentBlock(entry.th32ProcessID);
    if (CompareStringOrdinal(entry.szExeFile, -1, L"LeagueClientUx.exe", -1, TRUE) != CSTR_EQUAL) {
      continue;
    }
    std::string row;
    for (const std::string& arg : line->args) {
      if (!row.empty()) row += ' ';
      row += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
    }
    table += row + "  \r\r\n";
  }
  CloseHandle(snapshot);
  table += "\r\r\n";
  std::fwrite(table.data(), 1, table.size(), stdout);
  return 0;
}
