// The client cycle: what the program does, pass after pass, for as long as it
// runs.
//
// One pass finds the running game client, connects to it, reads the newest
// static-data version and the champion map, reads the current summoner,
// builds the game watcher and the console settings editor, attaches the
// editor to the console and runs the watcher until it fails; then it detaches
// the editor. A failure at any step is logged and the next pass begins at
// once; only discovery waits (10 s between probes that find no client).
// Nothing passes from one pass to the next but the settings store, the
// console publisher and discovery's notice flag.
#ifndef ORVIK_DRIVER_CYCLE_H_
#define ORVIK_DRIVER_CYCLE_H_

#include <memory>
#include <string>

#include "discovery/discovery.h"
#include "iopublisher/iopublisher.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"

namespace orvik::driver {

// The address of the local API, with one "%s" for the port.
inline constexpr char kClientURL[] = "https://127.0.0.1:%s/";

// What lives for the whole process; the cycle only borrows it.
struct Process {
  opsys::OpSys opSys;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  iopublisher::IOPublisher* ioPublisher = nullptr;
  discovery::Discovery* discovery = nullptr;
  // PEM trust anchor for the client's local API, resolved at start-up.
  std::string client_ca;
};

// One pass of the cycle; returns when the pass ends, for whatever reason.
void RunPass(const Process& process);

// Runs passes for ever.
[[noreturn]] void RunClientCycle(const Process& process);

}  // namespace orvik::driver

#endif  // ORVIK_DRIVER_CYCLE_H_
