// Test-only: a client of a fake game client serving HTTPS on the loopback
// interface at `port`, with the token "tok", trusting only the test
// certificate authority whose PEM file is `ca_pem_path`.
#ifndef ORVIK_LOLCLIENT_LOOPBACK_CLIENT_FOR_TEST_H_
#define ORVIK_LOLCLIENT_LOOPBACK_CLIENT_FOR_TEST_H_

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "lolclient/lolclient.h"

namespace orvik::lolclient {

inline std::shared_ptr<LoLClient> NewLoopbackClientForTest(const std::string& port,
                                                           const std::string& ca_pem_path) {
  std::ifstream in(ca_pem_path, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  LoLClientOptions options;
  options.ca_pem = pem.str();
  return NewLoLClient("tok", "https://127.0.0.1:%s/", port, std::move(options));
}

}  // namespace orvik::lolclient

#endif  // ORVIK_LOLCLIENT_LOOPBACK_CLIENT_FOR_TEST_H_
