// Orvik: keeps the game client's input settings per champion and puts the
// right set into the client whenever a game starts.
//
// Start-up opens the settings store (fatal on failure), checks the trust
// anchor for the client's local API, starts the console reader, and then runs
// the client cycle for as long as the process lives. The program takes no
// arguments; the environment settings are described in README.md.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "discovery/discovery.h"
#include "driver/cycle.h"
#include "http/client_ca.h"
#include "iopublisher/iopublisher.h"
#include "opsys/opsys.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace {

// Replaces a relative path in the environment variable `name` by the
// absolute one it names from the current working directory.
void MakeEnvironmentPathAbsolute(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(value, error);
  if (error || absolute == value) return;
#if defined(_WIN32)
  _putenv_s(name, absolute.string().c_str());
#else
  setenv(name, absolute.c_str(), 1);
#endif
}

// Removes the variable `name` from the environment.
void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace

int main() {
  using namespace orvik;

  // TLS libraries write every session's keys to the file this names; the
  // connection to the client carries its API password.
  UnsetEnvironment("SSLKEYLOGFILE");

  // A client that closes its connection mid-request must not end the
  // process. Prompts and reports are written out at once.
  platform::IgnoreSigpipe();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::UseUtf8Console();

  driver::Process process{opsys::Current(), nullptr, nullptr, nullptr, std::string()};

  // Files named in the environment are read now or made absolute now: the
  // settings store changes the working directory.
  Result<std::string> client_ca = http::ResolveClientCA();
  if (!client_ca) {
    plog::FatalfWithCode("unable to load the game client's CA certificate: %s\n",
                         client_ca.error().message());
  }
  process.client_ca = *client_ca;
  MakeEnvironmentPathAbsolute("SSL_CERT_FILE");

  Result<std::shared_ptr<settingsdb::SettingsDB>> settingsDB =
      settingsdb::NewSettingsDB(process.opSys);
  if (!settingsDB) {
    plog::FatalfWithCode("unable to set up settings db: %s\n", settingsDB.error().message());
  }
  process.settingsDB = *settingsDB;

  std::unique_ptr<iopublisher::IOPublisher> ioPublisher = iopublisher::NewIOPublisher();
  process.ioPublisher = ioPublisher.get();
  process.discovery = &discovery::DefaultDiscovery();

  driver::RunClientCycle(process);
}
