// What the Windows listing must hand its programs, as the tests' stand-in
// programs print it: each argument followed by "|". Shared by the discovery
// tests here (shell-script stand-ins) and the Windows tests (a stand-in
// executable), so that both check the same command lines.
#ifndef ORVIK_DISCOVERY_LISTING_ARGS_FOR_TEST_H_
#define ORVIK_DISCOVERY_LISTING_ARGS_FOR_TEST_H_

namespace orvik::discovery {

inline constexpr char kWmicArgs[] = "PROCESS|WHERE|name='LeagueClientUx.exe'|GET|commandline|";
inline constexpr char kPowershellArgs[] =
    "-NoProfile|-NonInteractive|-Command|Get-CimInstance Win32_Process -Filter "
    "\"name='LeagueClientUx.exe'\" | Select-Object -ExpandProperty CommandLine|";

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_LISTING_ARGS_FOR_TEST_H_
