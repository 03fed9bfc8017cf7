// Orvik: keeps the game client's input settings per champion and puts the
// right set into the client whenever a game starts.
//
// Start-up opens the settings store (fatal on failure), checks the trust
// anchor for the client's local API, starts the console reader, and then runs
// the client cycle for as long as the process lives. The program takes no
// arguments; the environment settings are described in README.md.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "discovery/discovery.h"
#include "driver/cycle.h"
#include "driver/options.h"
#include "iopublisher/iopublisher.h"
#include "journal/journal.h"
#include "opsys/opsys.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace {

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

  driver::Process process{opsys::Current(), nullptr, nullptr, nullptr, driver::Options{}};

  // Before the settings store, which changes the working directory.
  Result<driver::Options> options = driver::ReadOptions();
  if (!options) {
    plog::FatalfWithCode("unable to load the game client's CA certificate: %s\n",
                         options.error().message());
  }
  process.options = std::move(*options);

  Result<std::shared_ptr<settingsdb::SettingsDB>> settingsDB =
      settingsdb::NewSettingsDB(process.opSys);
  if (!settingsDB) {
    plog::FatalfWithCode("unable to set up settings db: %s\n", settingsDB.error().message());
  }
  process.settingsDB = *settingsDB;
  // An open entry left by an earlier run is finished by the first pass.
  process.journal = std::make_shared<journal::Journal>(
      journal::Journal::Open(process.settingsDB->path() + "/" + journal::kFileName));

  std::unique_ptr<iopublisher::IOPublisher> ioPublisher = iopublisher::NewIOPublisher();
  process.ioPublisher = ioPublisher.get();
  process.discovery = &discovery::DefaultDiscovery();

  driver::RunClientCycle(process);
}
