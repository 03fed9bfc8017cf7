// The built orvik program, run by end-to-end tests against a simulator.
#ifndef ORVIK_TESTS_E2E_ORVIK_H_
#define ORVIK_TESTS_E2E_ORVIK_H_

#include <memory>
#include <string>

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

// Starts orvik with `env`, in `env`'s HOME.
std::unique_ptr<Process> StartOrvik(const Environment& env, std::string* error);

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_ORVIK_H_
