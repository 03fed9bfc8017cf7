// A client of the in-process simulated client, for the watcher's tests.
#ifndef ORVIK_BACKGROUND_SIMULATED_CLIENT_FOR_TEST_H_
#define ORVIK_BACKGROUND_SIMULATED_CLIENT_FOR_TEST_H_

#include <memory>
#include <string>
#include <utility>

#include "lolclient/lolclient.h"
#include "sim/simulator.h"
#include "testutil/temp_dir.h"

namespace orvik::background {

// A client of `sim`'s local API that trusts the test CA; `sleep` takes its
// pauses between patch attempts (empty: real ones).
inline std::shared_ptr<lolclient::LoLClient> ClientOf(const sim::Simulator& sim,
                                                      lolclient::SleepFn sleep = nullptr) {
  lolclient::LoLClientOptions options;
  options.ca_pem = testutil::ReadFile(std::string(ORVIK_TESTDATA_DIR) + "/certs/ca.pem");
  options.sleep = std::move(sleep);
  return lolclient::NewLoLClient(sim.password(), "https://127.0.0.1:%s/",
                                 std::to_string(sim.lcu_port()), std::move(options));
}

}  // namespace orvik::background

#endif  // ORVIK_BACKGROUND_SIMULATED_CLIENT_FOR_TEST_H_
