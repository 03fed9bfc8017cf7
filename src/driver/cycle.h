// The client cycle: what the program does, pass after pass, for as long as it
// runs.
//
// One pass finds the running game client, connects to it, reads the newest
// static-data version and the champion map, reads the current summoner,
// builds the game watcher and the console settings editor, attaches the
// editor to the console and runs the watcher until it fails; then it detaches
// the editor. A failure at any step is logged and the pass ends.
//
// A pass that fails, or whose watcher ends within a minute (a watcher that
// fails at once), is
// followed by a wait: 1 second after the first such pass, doubling with each
// further one up to 60 seconds. A pass whose watcher ran for a minute or more
// is followed by the next pass at once and starts the waits afresh. While
// the client is not running, discovery waits on its own (10 s between
// probes); that is no failure. The wait holds no lock: the console reader
// goes on meanwhile, and no editor is attached.
//
// Passed from one pass to the next: the settings store, the console
// publisher, discovery's notice flag, the wait, and the champion map of the
// last static-data version read, so that a pass whose newest version is that
// one does not download the catalogue again (unless the last watcher met a
// champion it lacks: a catalogue not yet updated for a new champion).
#ifndef ORVIK_DRIVER_CYCLE_H_
#define ORVIK_DRIVER_CYCLE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aftergame/kept.h"
#include "base/result.h"
#include "datadragon/datadragon.h"
#include "discovery/discovery.h"
#include "driver/options.h"
#include "driver/stream_closer.h"
#include "groups/groups.h"
#include "iopublisher/iopublisher.h"
#include "journal/journal.h"
#include "opsys/opsys.h"
#include "settingsdb/settingsdb.h"
#include "summoner/summoner.h"

namespace orvik::driver {

// The address of the local API, with one "%s" for the port.
inline constexpr char kClientURL[] = "https://127.0.0.1:%s/";

// The wait after the first failing pass, and the most it grows to.
inline constexpr std::chrono::milliseconds kFirstRetryWait{1000};
inline constexpr std::chrono::milliseconds kMaxRetryWait{60000};
// A watcher that ran at least this long makes its pass a healthy one.
inline constexpr std::chrono::milliseconds kHealthyWatch{60000};
// How long a client found may take to answer, when discovery asks whether
// it does (several clients listed: discovery/client_choice.h).
inline constexpr std::chrono::milliseconds kAnswerTimeout{3000};

// What lives for the whole process; the cycle only borrows it.
struct Process {
  opsys::OpSys opSys;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  iopublisher::IOPublisher* ioPublisher = nullptr;
  discovery::Discovery* discovery = nullptr;
  // What the environment configures, read at start-up.
  Options options;
  // What the player changed during the last game, for "/keep"; kept across
  // client cycles, so that a client restart after a game loses nothing.
  std::shared_ptr<aftergame::KeptSettings> kept = std::make_shared<aftergame::KeptSettings>();
  // What the watcher wrote into the client, for which game: kept across
  // client cycles and, on disk, across runs (empty: in memory only).
  std::shared_ptr<journal::Journal> journal = std::make_shared<journal::Journal>();
  // Which champions share a group's set: changed at the console, read by
  // the watcher; kept on disk (empty path: in memory only).
  std::shared_ptr<groups::Groups> groups = std::make_shared<groups::Groups>();
  // The event stream of the running watcher, closed by every way out:
  // "exit" at the console and a request to quit from outside.
  std::shared_ptr<StreamCloser> streamCloser = std::make_shared<StreamCloser>();
};

// The static-data service, as one pass uses it.
class StaticData {
 public:
  virtual ~StaticData() = default;
  virtual Result<datadragon::Version> GetMostRecentVersion() = 0;
  virtual Result<datadragon::ChampionMap> GetChampionMapByKey(
      const datadragon::Version& version) = 0;
};

// The game client found by discovery, as one pass uses it.
class ClientConnection {
 public:
  virtual ~ClientConnection() = default;
  virtual Result<summoner::Summoner> GetCurrentSummoner() = 0;
  // Builds the console settings editor, which knows the champions of
  // `championMap` by name; may first wait for the user (the first-run
  // capture of the default settings).
  virtual Result<std::shared_ptr<iopublisher::IOListener>> NewEditor(
      const datadragon::ChampionMap& championMap) = 0;
  // Builds the game watcher and runs it on the calling thread until it
  // fails. `championMap` outlives the call. Sets `*catalogueStale` when the
  // watcher met a champion the map lacks: the next pass reads the catalogue
  // again, also for the same version.
  virtual Status RunWatcher(const summoner::Summoner& summoner,
                            const datadragon::ChampionMap& championMap, bool* catalogueStale) = 0;
};

// Everything a pass takes from outside the cycle.
struct Collaborators {
  // Blocks until the client is found (discovery's waitForPortAndToken; a
  // client listed before another is passed over when it does not answer the
  // current summoner read).
  std::function<Result<discovery::ClientInfo>()> discover;
  // A connection to the client found; never fails.
  std::function<std::unique_ptr<ClientConnection>(const discovery::ClientInfo&)> connect;
  // A static-data client for one pass; never fails.
  std::function<std::unique_ptr<StaticData>()> staticData;
  // A monotonic clock, and a sleep on it.
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The real collaborators: discovery, the local API and the static-data
// service as `process` and its options configure them, and real time.
Collaborators LiveCollaborators(const Process& process);

// The wait between passes.
class RetryWait {
 public:
  // The wait before the next pass, after a pass that failed or not.
  std::chrono::milliseconds Next(bool failed);

 private:
  std::chrono::milliseconds next_{0};
};

class ClientCycle {
 public:
  // `console` gets the editor attached while the watcher runs.
  ClientCycle(iopublisher::IOPublisher* console, Collaborators collaborators);

  ClientCycle(const ClientCycle&) = delete;
  ClientCycle& operator=(const ClientCycle&) = delete;

  // One pass; logs the failure of any step, each with a message that names
  // the step around the cause. Returns
  // whether it counts as failing: it ended before its watcher ran, or its
  // watcher ran less than kHealthyWatch.
  bool RunPass();

  // One pass, then the wait that RetryWait gives for it.
  void RunPassAndWait();

  // Passes for ever.
  [[noreturn]] void Run();

 private:
  // The champion map for `version`: the one kept from an earlier pass when
  // the version is the same, else downloaded and kept.
  Result<const datadragon::ChampionMap*> ChampionMapFor(StaticData& staticData,
                                                        const datadragon::Version& version);

  iopublisher::IOPublisher* const console_;
  const Collaborators collaborators_;
  RetryWait wait_;
  std::optional<datadragon::Version> mapVersion_;
  datadragon::ChampionMap championMap_;
};

// Runs the cycle for `process` with the live collaborators, for ever.
[[noreturn]] void RunClientCycle(const Process& process);

}  // namespace orvik::driver

#endif  // ORVIK_DRIVER_CYCLE_H_
