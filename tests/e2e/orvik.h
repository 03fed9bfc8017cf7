// The built orvik program, run by end-to-end tests against a simulator.
#ifndef ORVIK_TESTS_E2E_ORVIK_H_
#define ORVIK_TESTS_E2E_ORVIK_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/e2e/sim_process.h"

namespace orvik::e2e {

// Whether the build has the orvik program; tests that need it skip
// themselves otherwise.
bool HaveOrvik();
const std::string& OrvikBinary();

// The environment orvik runs in: PATH, HOME (the settings live in
// $HOME/Documents/OrvikData), the test CA as the client's trust anchor
// (ORVIK_CLIENT_CA) and as the static-data service's CA bundle
// (SSL_CERT_FILE), and the simulator's static-data address
// (ORVIK_DDRAGON_URL). Without a simulator the static-data address points at
// a closed port.
Environment OrvikEnvironment(const SimProcess* sim, const std::string& home);

// Writes the sets of the measured runs into a new settings folder in `home`:
// Ahri's own and the default, each the client's whole settings as captured
// (testdata/lcu/input-settings.json, so that a client holding one reads back
// equal to it), with the first spell on [z] and [x]. Games of the two in
// turn each change the client's settings at the first attempt.
void StoreMeasuredSets(const std::string& home);

// Starts orvik with `env`, in `env`'s HOME; with `stdout_full`, its standard
// output takes nothing (ProcessOptions::stdout_full).
std::unique_ptr<Process> StartOrvik(const Environment& env, std::string* error,
                                    bool stdout_full = false);

// The console's prompt, printed before each line it reads.
inline constexpr char kConsolePrompt[] =
    "Please enter a champion name to save their game settings, or \"exit\" to quit. Enter "
    "\"default\" to change default settings";
// The first run's prompt, while no default set is stored.
inline constexpr char kFirstRunPrompt[] =
    "No default settings detected. Change your settings to a good default, then press "
    "\"Enter\"";

// The index of the first line of orvik's standard output, from line `first`
// on, that is exactly `text`; nothing when none comes within `timeout`.
std::optional<size_t> WaitForOutput(Process& orvik, size_t first, const std::string& text,
                                    std::chrono::milliseconds timeout);

// Whether a line of orvik's log (standard error), from line `first` on,
// matches the regular expression `pattern` within `timeout`.
bool WaitForLog(Process& orvik, size_t first, const std::string& pattern,
                std::chrono::milliseconds timeout);

// Types `line` at orvik's console and returns the lines of its answer, up to
// the empty line that ends it, once the prompt that follows has come. With
// no such answer within `timeout` it adds a test failure and returns nothing.
std::vector<std::string> TypeAtConsole(Process& orvik, const std::string& line,
                                       std::chrono::milliseconds timeout);

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_ORVIK_H_
