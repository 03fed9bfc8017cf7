// A simulated League of Legends client and static-data service.
//
// Two HTTPS servers on 127.0.0.1, each with the test certificate
// (testdata/certs/server.pem, signed by testdata/certs/ca.pem):
//
// The client's local API, which answers only requests that carry
// "Authorization: Basic base64(riot:<password>)" (401 with an empty body
// otherwise):
//   GET   /lol-summoner/v1/current-summoner    the summoner file, verbatim
//   GET   /lol-gameflow/v1/session             the session (see session.h);
//                                              404 with the client's error
//                                              body while there is none
//   GET   /lol-champ-select/v1/session         champion select (see
//                                              champ_select.h) while the
//                                              phase is ChampSelect; 404
//                                              "No active delegate" otherwise
//   GET   /lol-game-settings/v1/input-settings the client's input settings,
//                                              or a hostile answer
//   PATCH /lol-game-settings/v1/input-settings merges the body's sections
//                                              into them, as set by the
//                                              patch mode
//   GET   /lol-game-settings/v1/ready          true or false, as set; 404
//                                              for an older client without
//                                              the route
//   POST  /lol-game-settings/v1/save           counted; 204, or 500 when
//                                              saves are refused
//   GET   /lol-lobby-team-builder/champ-select/v1/subset-champion-list
//                                              the champion cards offered
//                                              (champion select with
//                                              cards); 404 otherwise
// Any other path gets 404 with the client's "Invalid URI format" body.
//
// The client's event stream on the same port (event_stream.h): an
// authorized "GET /" asking for a WebSocket is upgraded, and carries WAMP
// subscriptions; every change of the gameflow session and of champion
// select is published to their subscribers, as its GET would answer it.
//
// The static-data service:
//   GET /api/versions.json                       the version list
//   GET /cdn/<version>/data/en_US/champion.json  the champion catalogue, for
//                                                a listed version
//
// Every request is printed (method, path, status; never the password) and
// recorded. The simulator shares no code with the program under test: JSON
// through nlohmann::json, HTTP through cpp-httplib.
//
// Thread-safe: the setters may be called from any thread while requests
// are served. Start() ignores SIGPIPE for the whole process, since a peer
// that goes away mid-answer would otherwise end it.
#ifndef ORVIK_SIM_SIMULATOR_H_
#define ORVIK_SIM_SIMULATOR_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/champ_select.h"
#include "sim/event_stream.h"
#include "sim/hostile.h"
#include "sim/session.h"

namespace orvik::sim {

// How the local API answers a PATCH of the input settings.
enum class PatchMode {
  kNormal,           // merged; 200 with the new settings as body
  kRefuse,           // not merged; 500 with an error body
  kIgnore,           // not merged; 200 with the unchanged settings as body
  kNoContent,        // merged; 204 without a body
  kCloseConnection,  // not merged; the connection is closed without an answer
  kLostAnswer,       // merged; then the connection is closed without an answer
};

// How the local API answers GET /lol-game-settings/v1/ready.
enum class ReadyMode {
  kTrue,     // the account's settings are loaded
  kFalse,    // not yet
  kMissing,  // an older client without the route: 404
};

// "true", "false", "missing".
std::optional<ReadyMode> ParseReadyMode(const std::string& name);

// What the next reads of the gameflow session get instead of the session.
enum class ReadFault {
  kServerError,  // 500 with the client's error body
  kGarbage,      // 200 with a body that is not JSON
  kClose,        // the connection is closed without an answer
  kStall,        // nothing for a while (SetReadFault), then closed unanswered
  kNoSession,    // 404 with the client's no-session body, the game kept: a
                 // client that restarted and has not found its game again
};

// "500", "garbage", "close", "stall", "404".
std::optional<ReadFault> ParseReadFault(const std::string& name);
const char* ReadFaultName(ReadFault fault);

// How the static-data service answers.
enum class DataDragonMode {
  kNormal,
  kDown,          // every connection is closed without an answer
  kGarbage,       // the version list is not JSON (200, an HTML page)
  kNoVersions,    // the version list is empty: []
  kBadChampions,  // the champion catalogue is not JSON (200)
};

// Names as the timeline writes them: "normal", "refuse", "ignore", "204",
// "close-connection", "lost-answer"; "normal", "down", "garbage", "no-versions",
// "bad-champions".
std::optional<PatchMode> ParsePatchMode(const std::string& name);
std::optional<DataDragonMode> ParseDataDragonMode(const std::string& name);
const char* PatchModeName(PatchMode mode);
const char* DataDragonModeName(DataDragonMode mode);

// 22 random characters of the client's password alphabet (letters, digits,
// "_" and "-").
std::string RandomClientPassword();

struct SimulatorOptions {
  // Directory with lcu/, ddragon/ and certs/ (the repository's testdata).
  std::string testdata_dir;
  // Ports to listen on; 0 picks a free one.
  int lcu_port = 0;
  int ddragon_port = 0;
  // The API password. Empty: a random one of 22 characters, like the
  // client's.
  std::string password;
  // Current-summoner answer: "current" (today's shape, no internal name),
  // "legacy" (with an internal name) or the path of a file served verbatim.
  std::string summoner = "current";
  // Input settings to start from; empty: lcu/input-settings.json.
  std::string settings_file;
  // Position of the current player among the champion selections.
  int player_index = 0;
  // What the simulator held when it was restarted (Simulator::State), to go
  // on from; null: a fresh client.
  Json resume;
  // Appends one JSON object per line for every request, command and TLS
  // handshake; empty: no file.
  std::string record_path;
  // Receives one line (without line end) for each request and each change.
  std::function<void(const std::string&)> print;
};

// One request as the simulator saw it.
struct RequestRecord {
  std::string server;  // "lcu" or "ddragon"
  std::string method;
  std::string path;
  int status = 0;          // 0: the connection was closed without an answer
  std::string auth;        // "ok", "missing" or "wrong" ("" for ddragon)
  std::string body;        // the request body, for PATCH
  bool websocket = false;  // it asked for the event stream ("Upgrade: websocket")
  std::string phase;       // the gameflow phase when it came in (lcu)
};

class Simulator {
 public:
  // Loads the fixtures, binds both servers and starts serving. On failure
  // returns null and sets `error`.
  static std::unique_ptr<Simulator> Start(const SimulatorOptions& options, std::string* error);
  ~Simulator();  // Stops.

  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Stops both servers, closing open connections. Idempotent.
  void Stop();

  int lcu_port() const;
  int ddragon_port() const;
  const std::string& password() const;

  // Timeline operations; each prints and records one line.
  void SetPhase(const std::string& phase);
  // A game in `phase` (in progress, or launching: "GameStart") with the
  // current player on `champion_id` (none: Teamfight Tactics). From
  // champion select it is that champion select's game, with its id;
  // otherwise a new game with a new id. Leaving champion select for a game
  // phase by SetPhase keeps the game's id and takes the champion shown in
  // champion select; any phase outside a game and champion select forgets
  // the id, so the next game gets a new one.
  void StartGame(std::optional<int64_t> champion_id, const std::string& phase = "InProgress");
  // A new game watched, not played ("WatchInProgress"), with a new id.
  void Spectate();
  // The queue and game mode of what comes next (modes.h); null: the
  // template's. Republishes the session.
  void SetGameMode(const GameModeRow* mode);
  const GameModeRow* GameMode() const;
  // Enters champion select (phase ChampSelect) in `state`, or changes it
  // there. Entering it gives the coming game a new id; the state's game id
  // and mode are set here, from the game and the current mode. Leaving the ChampSelect phase ends
  // champion select; entering it by SetPhase starts a draft with nothing picked.
  void SetChampSelect(const ChampSelectState& state);
  ChampSelectState ChampSelect() const;
  // Answers each PATCH of the input settings only after `delay`: a settings
  // service slow to take a patch.
  void SetPatchDelay(std::chrono::milliseconds delay);
  // Sets or clears the current player's selection; the phase stays.
  void SetSelection(std::optional<int64_t> champion_id);
  void SetPatchMode(PatchMode mode);
  // The next `count` reads of the gameflow session get `fault` instead;
  // a stall holds each of them `stall` before closing it.
  void SetReadFault(int count, ReadFault fault,
                    std::chrono::milliseconds stall = std::chrono::milliseconds(35000));
  // Each read of the gameflow session and of champion select is answered
  // only after `delay`: a client slow to answer.
  void SetReadDelay(std::chrono::milliseconds delay);
  void SetDataDragonMode(DataDragonMode mode);
  // How the local API answers a read of the input settings (sim/hostile.h);
  // a redirect points at the static-data server's "/elsewhere".
  void SetHostileMode(HostileMode mode);
  // "current", "legacy" or a file path; false (and `error`) when unreadable.
  bool SetSummoner(const std::string& summoner, std::string* error);
  // Changes one input setting, as the player would in the client. `value`
  // is stored as a JSON string.
  void SetInputSetting(const std::string& section, const std::string& name,
                       const std::string& value);
  // The same, made in the game: only while the phase is InProgress (the
  // client takes over what the game wrote when it ends). False, and nothing
  // changed, in any other phase.
  bool RebindInGame(const std::string& section, const std::string& name, const std::string& value);
  void SetReadyMode(ReadyMode mode);
  // Whether POST /lol-game-settings/v1/save is refused (500).
  void SetRefuseSaves(bool refuse);
  // Answers each save only after `delay`: an account service slow to store.
  void SetSaveDelay(std::chrono::milliseconds delay);
  // The next `count` reads of the input settings get 500 (a read-back that
  // fails); the input settings are not changed by it.
  void SetSettingsReadFaults(int count);
  // How new event-stream connections are answered.
  void SetStreamMode(StreamMode mode);
  // Ends every open event-stream connection: without a close frame (the
  // TCP connection is shut down, as when the client crashes) or with one
  // (1001, as when it exits).
  void DropStreams();
  void CloseStreams();
  // What open event streams, and those opened from now on, send between
  // their messages without end: empty text messages, binary messages or
  // unasked pongs, as a hostile client could (kNone: nothing).
  void SetStreamFlood(Flood flood);
  // Sends an event the client pushed (`payload`: its "data", "eventType"
  // and "uri") over the open event streams as it stands, without changing
  // any state: a replay of recorded frames. Returns the messages sent.
  int ReplayEvent(const Json& payload);
  // What a restarted client goes on from: the phase, the game and its id,
  // champion select, the mode, the input settings, the saves counted and
  // every answer mode (SimulatorOptions::resume). Open connections and
  // streams are not part of it; pending read faults are.
  Json State() const;

  // Prints and records a line without changing anything (command echoes).
  void Note(const std::string& line);

  // Observations for tests.
  std::string Phase() const;
  Json InputSettings() const;
  Json Session() const;             // the body served now; null while there is none
  Json ChampSelectSession() const;  // likewise for champion select
  std::vector<RequestRecord> Requests() const;
  // Saves answered with success.
  int64_t Saves() const;
  // Connections accepted and TLS handshakes completed, per server.
  int64_t LcuConnections() const;
  int64_t LcuHandshakes() const;
  int64_t DataDragonConnections() const;
  int64_t DataDragonHandshakes() const;
  // Event-stream connections accepted since the start, and open now.
  int64_t StreamsAccepted() const;
  int StreamsOpen() const;

  struct Impl;

 private:
  explicit Simulator(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvik::sim

#endif  // ORVIK_SIM_SIMULATOR_H_
