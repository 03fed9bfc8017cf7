#include "tests/e2e/orvik.h"

namespace orvik::e2e {

#ifdef ORVIK_BINARY
bool HaveOrvik() { return true; }
const std::string& OrvikBinary() {
  static const std::string path = ORVIK_BINARY;
  return path;
}
#else
bool HaveOrvik() { return false; }
const std::string& OrvikBinary() {
  static const std::string path;
  return path;
}
#endif

Environment OrvikEnvironment(const SimProcess* sim, const std::string& home) {
  Environment env = InheritedPath();
  env["HOME"] = home;
  env["ORVIK_CLIENT_CA"] = TestCaPath();
  env["SSL_CERT_FILE"] = TestCaPath();
  // Port 1 on the loopback address: nothing listens there.
  env["ORVIK_DDRAGON_URL"] = sim != nullptr ? sim->ddragon_url() : "https://127.0.0.1:1/";
  return env;
}

std::unique_ptr<Process> StartOrvik(const Environment& env, std::string* error) {
  if (!HaveOrvik()) {
    *error = "the build has no orvik program";
    return nullptr;
  }
  ProcessOptions options;
  options.argv = {OrvikBinary()};
  options.env = env;
  options.secrets = SimSecrets;
  if (auto home = env.find("HOME"); home != env.end()) options.working_dir = home->second;
  return Process::Start(options, error);
}

}  // namespace orvik::e2e
