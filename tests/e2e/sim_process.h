// The orvik-sim program, started and driven by an end-to-end test.
//
// The program under test finds the game client by looking for
// "LeagueClientUx ... --app-port=" in every process's command line and takes
// the first one, so a second simulated client anywhere on the machine would
// be found instead of the test's own. Therefore:
//  - a test that starts a simulator holds a machine-wide lock
//    (/tmp/orvik-e2e-lcu.lock, flock) from Start() until the simulator has
//    ended, shared by all simulators of one test process, so tests of
//    several build trees or developers take turns;
//  - Start() fails, naming the process, when another process already
//    carries such a command line;
//  - tests registered with orvik_e2e_test() also hold the CTest resource
//    lock "lcu", so one ctest run does not start them side by side.
#ifndef ORVIK_TESTS_E2E_SIM_PROCESS_H_
#define ORVIK_TESTS_E2E_SIM_PROCESS_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {

// Paths given by the build.
const std::string& SimBinary();    // orvik-sim
const std::string& TestdataDir();  // the repository's testdata/
std::string TestCaPath();          // testdata/certs/ca.pem

// Holds the machine-wide lock (see above) for a test that needs no
// simulated client to run anywhere, such as one of "no client running".
// Also checks that no other process looks like a client.
class ClientLock {
 public:
  // Blocks until the lock is free. Null (with `error`) on failure.
  static std::unique_ptr<ClientLock> Acquire(std::string* error);
  ~ClientLock();
  ClientLock(const ClientLock&) = delete;
  ClientLock& operator=(const ClientLock&) = delete;

 private:
  ClientLock() = default;
};

// The API password of every simulator this test program has started so far.
std::vector<std::string> SimPasswords();

// The forms in which `password` could leak: itself, its base64 encoding, and
// the base64 encoding of "riot:<password>", which the Authorization header
// carries.
std::vector<std::string> SecretForms(const std::string& password);

// SecretForms of every SimPasswords(): the texts that the program under test
// must never write.
std::vector<std::string> SimSecrets();

struct SimOptions {
  // Extra orvik-sim options, such as "--summoner=legacy" or "--script=FILE".
  std::vector<std::string> args;
  // The API password; empty: a random one, made here so the test knows it.
  std::string password;
};

class SimProcess {
 public:
  // Starts orvik-sim and waits (up to 30 s) until it serves. Returns null
  // and sets `error` on failure.
  static std::unique_ptr<SimProcess> Start(const SimOptions& options, std::string* error);

  // Sends "quit" and waits for the end; kills it if it does not end.
  ~SimProcess();

  int lcu_port() const { return lcu_port_; }
  int ddragon_port() const { return ddragon_port_; }
  const std::string& password() const { return password_; }
  pid_t pid() const { return process_->pid(); }
  std::string lcu_url() const;      // "https://127.0.0.1:<lcu port>/"
  std::string ddragon_url() const;  // "https://127.0.0.1:<ddragon port>/"

  // Sends one timeline command (see sim/timeline.h) and waits until the
  // simulator reports that it took effect. False (with `error`) when it
  // was rejected or did not take effect within `timeout`. Does not move
  // the WaitForLine cursor of the simulator's output.
  bool Command(const std::string& command, std::string* error = nullptr,
               std::chrono::milliseconds timeout = 10s);

  // The number of lines the simulator has printed so far, and the index of
  // the first one from line `first` on that matches `pattern`
  // (std::regex_search), or nothing within `timeout`. Neither moves the
  // cursor of the output's WaitForLine: a change goes out on the event
  // stream ("lcu stream Update <uri> ...") before the command that made it
  // prints its own line, so a wait for it starts from a count taken before
  // the command.
  size_t PrintedCount() const;
  std::optional<size_t> WaitForPrinted(size_t first, const std::string& pattern,
                                       std::chrono::milliseconds timeout);

  // Whether a stream connection, from printed line `first` on, has
  // subscribed to the champion-select session within `timeout`. Orvik
  // subscribes to the gameflow session first, on the same connection, so
  // from then on every change of either reaches it. Orvik's own log cannot
  // tell: subscriptions are not answered, and the simulator may read them
  // after it has answered the reads that follow them.
  bool WaitUntilSubscribed(size_t first, std::chrono::milliseconds timeout);
  // Whether, from printed line `first` on, a stream has subscribed and the
  // simulator has answered a read of the champion-select session made after
  // the stream's opening, within `timeout`: Orvik's catch-up reads of both
  // sessions are done, so a change made now reaches it as a change.
  bool WaitUntilCaughtUp(size_t first, std::chrono::milliseconds timeout);

  // The record: every line written so far, parsed; Requests() keeps the
  // requests, of one server ("lcu" or "ddragon") or of both.
  std::vector<nlohmann::json> Record() const;
  std::vector<nlohmann::json> Requests(const std::string& server = "") const;
  // The bodies of the PATCHes of the client's input settings, in order.
  std::vector<std::string> SettingsPatches() const;

  // The record with each command sent through Command() placed where it was
  // sent, as {"event": "sent", "line": <command>}, instead of the
  // simulator's own command lines. The simulator writes those once a command
  // is done, so what the command made happen, such as a change pushed on the
  // event stream and the program's answer to it, may come before them;
  // everything recorded before a "sent" line happened before the command.
  std::vector<nlohmann::json> RecordAsSent() const;

  // Ends the simulator with "quit" and returns its exit status.
  std::optional<ExitStatus> Quit(std::chrono::milliseconds timeout = 10s);

  Process& process() { return *process_; }

 private:
  SimProcess() = default;

  // The record's lines, the last one also when it is still being written.
  std::vector<std::string> RecordLines() const;

  std::unique_ptr<testutil::TempDir> dir_;
  // Each command sent by Command(), with the number of record lines begun
  // before it was sent.
  std::vector<std::pair<size_t, std::string>> sent_;
  std::unique_ptr<Process> process_;
  std::string password_;
  int lcu_port_ = 0;
  int ddragon_port_ = 0;
  std::unique_ptr<ClientLock> lock_;
};

// A process whose command line looks like a client's ("LeagueClientUx
// --app-port=P --remoting-auth-token=T") but on whose port nothing listens:
// what a crashed client leaves behind. It holds the machine-wide lock while
// it runs and counts as one of this test's simulators, so that simulators
// start beside it; started before one, it is listed first.
class LeftoverClient {
 public:
  // Null (with `error`) on failure.
  static std::unique_ptr<LeftoverClient> Start(std::string* error);

  int port() const { return port_; }
  pid_t pid() const { return process_->pid(); }

 private:
  LeftoverClient() = default;

  std::unique_ptr<ClientLock> lock_;
  std::unique_ptr<Process> process_;
  int port_ = 0;
};

// Processes other than this one and its simulators whose command line holds
// "LeagueClientUx" and "--app-port=": "<pid>: <command line>" each.
std::vector<std::string> OtherSimulatedClients();

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_SIM_PROCESS_H_
