#include "sim/simulator.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include <httplib.h>
#include <openssl/ssl.h>

#include <fmt/format.h>

namespace orvik::sim {
namespace {

// ServeLcu compares request paths with these for equality. The session and champion select paths
// also name the resources when PublishState publishes them.
constexpr const char* kSummonerPath = "/lol-summoner/v1/current-summoner";
constexpr const char* kSessionPath = "/lol-gameflow/v1/session";
constexpr const char* kSettingsPath = "/lol-game-settings/v1/input-settings";
constexpr const char* kChampSelectPath = "/lol-champ-select/v1/session";
constexpr const char* kReadyPath = "/lol-game-settings/v1/ready";
constexpr const char* kSavePath = "/lol-game-settings/v1/save";
constexpr const char* kCardsPath = "/lol-lobby-team-builder/champ-select/v1/subset-champion-list";
// The first game id handed out; each new game takes the next.
constexpr int64_t kFirstGameId = 6184471511;
constexpr const char* kJsonType = "application/json";

// Connections left idle are kept for a minute, far longer than the longest
// poll interval of the program under test, so a client that reuses its
// connections needs one TLS handshake per connection, not one per request.
constexpr time_t kKeepAliveSeconds = 60;
// High enough that a test's connection is not ended by the number of requests it has carried.
constexpr size_t kKeepAliveRequests = 1000000;
// Each open event stream holds a worker for as long as it lasts.
constexpr size_t kWorkerThreads = 16;

// An empty file succeeds with empty text; failure means that the file could not be opened, and
// then `out` is untouched. Binary mode keeps the bytes exactly as they will be served.
bool ReadFile(const std::string& path, std::string* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// Parsing without exceptions marks bad text as discarded, which is turned into an error message
// here, so callers see one kind of failure for unreadable and malformed files.
bool ReadJsonFile(const std::string& path, Json* out, std::string* error) {
  std::string text;
  if (!ReadFile(path, &text, error)) return false;
  *out = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (out->is_discarded()) {
    *error = "not JSON: " + path;
    return false;
  }
  return true;
}

// Never throws on invalid UTF-8 (a request body may hold anything).
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Encodes three bytes at a time into four characters of six bits each. The casts to uint8_t
// matter: a negative char would otherwise spread its sign bits over its neighbours in `n`.
std::string Base64(const std::string& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size() because size() - 2 would wrap around for inputs shorter than two
  // bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  // One byte is left over. "M" (0x4D) gives n = 0x4D0000, whose top two groups are 19 and 16, so
  // the result is "TQ==".
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes are left over: "Ma" fills three groups and takes one padding sign, "TWE=".
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

// Draws 22 characters from an alphabet of 64, six bits each, 132 bits in all. Both ends of the
// distribution are included, so 0 to 63 covers the alphabet exactly; changing one means changing
// the other.
std::string RandomClientPassword() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  std::random_device random;
  std::uniform_int_distribution<int> pick(0, 63);
  std::string password;
  for (int i = 0; i < 22; ++i) password += kAlphabet[pick(random)];
  return password;
}

namespace {

std::string ShortValue(const Json* value) {
  if (value == nullptr) return "<none>";
  return value->is_string() ? value->get<std::string>() : Dump(*value);
}

}  // namespace

// Must accept every name that PatchModeName gives: State() writes the mode with that one and
// Resume reads it back with this one, refusing the whole state on a name it does not know.
std::optional<PatchMode> ParsePatchMode(const std::string& name) {
  if (name == "normal") return PatchMode::kNormal;
  if (name == "refuse") return PatchMode::kRefuse;
  if (name == "ignore") return PatchMode::kIgnore;
  if (name == "204") return PatchMode::kNoContent;
  if (name == "close-connection") return PatchMode::kCloseConnection;
  if (name == "lost-answer") return PatchMode::kLostAnswer;
  return std::nullopt;
}

// The inverse of ReadFaultName, needed in step with it for the same round trip through State() and
// Resume.
std::optional<ReadFault> ParseReadFault(const std::string& name) {
  if (name == "500") return ReadFault::kServerError;
  if (name == "garbage") return ReadFault::kGarbage;
  if (name == "close") return ReadFault::kClose;
  if (name == "stall") return ReadFault::kStall;
  if (name == "404") return ReadFault::kNoSession;
  return std::nullopt;
}

// The name also ends up in the request record, after "fault ", so a reader of the record depends
// on the spelling.
const char* ReadFaultName(ReadFault fault) {
  switch (fault) {
    case ReadFault::kServerError:
      return "500";
    case ReadFault::kGarbage:
      return "garbage";
    case ReadFault::kClose:
      return "close";
    case ReadFault::kStall:
      return "stall";
    case ReadFault::kNoSession:
      return "404";
  }
  return "?";
}

// State() writes these three names itself, without a helper function, so a new mode has to be
// added there as well as here.
std::optional<ReadyMode> ParseReadyMode(const std::string& name) {
  if (name == "true") return ReadyMode::kTrue;
  if (name == "false") return ReadyMode::kFalse;
  if (name == "missing") return ReadyMode::kMissing;
  return std::nullopt;
}

// The inverse of DataDragonModeName; a mode known to one of them only would make a saved state
// fail to resume.
std::optional<DataDragonMode> ParseDataDragonMode(const std::string& name) {
  if (name == "normal") return DataDragonMode::kNormal;
  if (name == "down") return DataDragonMode::kDown;
  if (name == "garbage") return DataDragonMode::kGarbage;
  if (name == "no-versions") return DataDragonMode::kNoVersions;
  if (name == "bad-champions") return DataDragonMode::kBadChampions;
  return std::nullopt;
}

const char* PatchModeName(PatchMode mode) {
  switch (mode) {
    case PatchMode::kNormal:
      return "normal";
    case PatchMode::kRefuse:
      return "refuse";
    case PatchMode::kIgnore:
      return "ignore";
    case PatchMode::kNoContent:
      return "204";
    case PatchMode::kCloseConnection:
      return "close-connection";
    case PatchMode::kLostAnswer:
      return "lost-answer";
  }
  // Reached only by a value outside the enumeration. Having no default case lets a compiler warn
  // when a new mode has no name yet.
  return "?";
}

const char* DataDragonModeName(DataDragonMode mode) {
  switch (mode) {
    case DataDragonMode::kNormal:
      return "normal";
    case DataDragonMode::kDown:
      return "down";
    case DataDragonMode::kGarbage:
      return "garbage";
    case DataDragonMode::kNoVersions:
      return "no-versions";
    case DataDragonMode::kBadChampions:
      return "bad-champions";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// Connection tracking. OpenSSL tells us when a server-side TLS connection
// starts its handshake, finishes it and is freed; that gives the handshake
// count and the set of open connections, which Stop() shuts down so that
// worker threads waiting on idle keep-alive connections end at once.

namespace simulator_internal {

struct Endpoint;

// Made at the first handshake event of a connection and owned by its SSL object, which deletes it
// through FreeTrackedConnection. The list in Endpoint merely points to it.
struct TrackedConnection {
  Endpoint* endpoint;
  SSL* ssl;
  bool handshake_done = false;
};

// One listening server with its thread and counters. The counters are atomic because worker
// threads raise them while the getters read them without a lock.
struct Endpoint {
  const char* name = "";
  Simulator::Impl* owner = nullptr;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;
  // Counted when the accepted socket is handed to the worker pool, before any TLS, so it can be
  // ahead of `handshakes`.
  std::atomic<int64_t> connections{0};
  std::atomic<int64_t> handshakes{0};

  std::mutex mu;  // guards the two below
  std::vector<TrackedConnection*> live;
  bool stopping = false;

  void Track(TrackedConnection* c) {
    std::lock_guard<std::mutex> lock(mu);
    live.push_back(c);
    // A connection that begins its handshake after CloseAll has gone through the list would be
    // missed by it and could hold its worker for the whole idle timeout, so it is shut down on
    // arrival.
    if (stopping) ::shutdown(SSL_get_fd(c->ssl), SHUT_RDWR);
  }
  // Called from SSL_free, before the socket is closed, so a tracked file
  // descriptor always belongs to its connection.
  void Forget(TrackedConnection* c) {
    std::lock_guard<std::mutex> lock(mu);
    // Must happen before the record is deleted, or CloseAll could follow a dangling pointer.
    std::erase(live, c);
  }
  // Setting the flag and walking the list under one lock leaves no gap: a connection is either in
  // the list by now or sees `stopping` in Track.
  void CloseAll() {
    std::lock_guard<std::mutex> lock(mu);
    stopping = true;
    // Shuts the sockets down without closing them. The worker that owns the descriptor sees the
    // end of the stream and closes it itself, so the number cannot be reused under its feet.
    for (TrackedConnection* c : live) ::shutdown(SSL_get_fd(c->ssl), SHUT_RDWR);
  }
};

}  // namespace simulator_internal

using simulator_internal::Endpoint;
using simulator_internal::TrackedConnection;

namespace {

// OpenSSL calls this for every SSL object freed in the process, a client's in the same test too,
// once the index exists.
void FreeTrackedConnection(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*index*/,
                           long /*argl*/, void* /*argp*/) {
  auto* c = static_cast<TrackedConnection*>(ptr);
  // An SSL object without a record, such as one not made by these servers, has null in this slot.
  if (c == nullptr) return;
  c->endpoint->Forget(c);
  delete c;
}

// The index is reserved once for the process, at the first call, and shared by all simulators. The
// static makes the first call by several threads at once come out as one reservation.
int SslIndex() {
  static const int index =
      SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeTrackedConnection);
  return index;
}

// The slot in which Listen leaves the Endpoint for InfoCallback. It has no free function because
// the context does not own the endpoint.
int ContextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

void OnHandshake(Endpoint& endpoint);  // defined with Impl

// OpenSSL reports many states here; all but the start and the end of a handshake are ignored. The
// callback gets no argument of its own, so the endpoint is fetched from the context that the
// connection was made from.
void InfoCallback(const SSL* const_ssl, int where, int /*ret*/) {
  if ((where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE)) == 0) return;
  SSL* ssl = const_cast<SSL*>(const_ssl);
  auto* endpoint =
      static_cast<Endpoint*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()));
  if (endpoint == nullptr) return;
  auto* c = static_cast<TrackedConnection*>(SSL_get_ex_data(ssl, SslIndex()));
  // Normally the start event makes the record; the end event then finds it and marks it done.
  if (c == nullptr) {
    c = new TrackedConnection{endpoint, ssl};
    SSL_set_ex_data(ssl, SslIndex(), c);
    endpoint->Track(c);
  }
  // TLS 1.3 may report "done" again after the handshake; count it once.
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0 && !c->handshake_done) {
    c->handshake_done = true;
    endpoint->handshakes++;
    // Runs on the worker thread in the middle of the handshake, so the handshake is recorded
    // before the first request on that connection.
    OnHandshake(*endpoint);
  }
}

// The default worker pool, counting the connections it is handed.
class CountingPool : public httplib::TaskQueue {
 public:
  // The pool gets its fixed size here. The counter belongs to the Endpoint, which must outlive the
  // pool.
  explicit CountingPool(std::atomic<int64_t>* accepted)
      : accepted_(accepted), pool_(kWorkerThreads) {}
  void enqueue(std::function<void()> fn) override {
    // The library enqueues one task per accepted connection, not per request, which is what makes
    // this a count of connections.
    ++*accepted_;
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<int64_t>* accepted_;
  httplib::ThreadPool pool_;
};

}  // namespace

// ---------------------------------------------------------------------------

struct Simulator::Impl {
  // Everything the servers and the public methods share. Options, password and fixtures are set
  // before the servers listen and only read afterwards, so they need no lock; what can change
  // later is guarded by `mu`.
  SimulatorOptions options;
  std::string password;
  std::string expected_authorization;

  // Fixtures, read once.
  Json session_template;
  Json champ_select_template;
  Json error_bodies;
  std::string versions_text;
  std::string champions_text;
  // The version numbers taken from versions_text; only these are accepted in a champion file's
  // path.
  std::vector<std::string> versions;

  Endpoint lcu;
  Endpoint ddragon;

  // Not recursive, so it must be released before calling PublishState, RecordRequest or the
  // Current... methods, which take it themselves. Where publish_mu is needed too, that one is
  // taken first.
  mutable std::mutex mu;  // guards the state below
  // Its mode pointer is repeated in champ_select below, and the two are kept equal by SetGameMode,
  // SetPhase and SetChampSelect.
  SessionState session;
  ChampSelectState champ_select;
  int64_t next_game_id = kFirstGameId;
  int read_faults = 0;  // reads of the gameflow session still to fail
  ReadFault read_fault = ReadFault::kServerError;
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds read_delay{0};
  std::chrono::milliseconds patch_delay{0};
  // The text is served as it is, while the parsed document beside it feeds the session and
  // champion select. They are replaced together.
  std::string summoner_text;
  Json summoner;
  Json settings;
  PatchMode patch_mode = PatchMode::kNormal;
  DataDragonMode ddragon_mode = DataDragonMode::kNormal;
  HostileMode hostile_mode = HostileMode::kNone;
  ReadyMode ready_mode = ReadyMode::kTrue;
  bool refuse_saves = false;
  std::chrono::milliseconds save_delay{0};
  int settings_read_faults = 0;  // reads of the input settings still to fail
  int64_t saves = 0;
  // Grows with each recorded request for the simulator's whole life; Requests() copies it.
  std::vector<RequestRecord> requests;

  std::unique_ptr<EventStream> stream;
  // Serializes publications, so that events go out in the order of the
  // changes; guards the flag below.
  std::mutex publish_mu;
  // Whether the streams have been given a champion select that has not been taken back, which
  // decides the order of the next publication.
  bool champ_select_published = false;

  std::mutex emit_mu;  // keeps printed and recorded lines in one order
  std::FILE* record_file = nullptr;

  // By now Simulator's destructor has joined the server threads, so nobody is left to write to the
  // file.
  ~Impl() {
    if (record_file != nullptr) std::fclose(record_file);
  }

  std::string Fixture(const std::string& relative) const {
    return options.testdata_dir + "/" + relative;
  }

  bool LoadSummoner(const std::string& which, std::string* text, Json* parsed,
                    std::string* error) const {
    // Any name but "current" and "legacy" is taken as a path of its own, not as one below the test
    // data.
    std::string path = which == "current"  ? Fixture("lcu/current-summoner.json")
                       : which == "legacy" ? Fixture("lcu/current-summoner.legacy.json")
                                           : which;
    if (!ReadFile(path, text, error)) return false;
    // A file that is not JSON is served all the same (to test decoding
    // failures); the session then knows no summoner.
    *parsed = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    // A discarded value cannot be used like a normal one, so it becomes null, which counts as an
    // empty summoner.
    if (parsed->is_discarded()) *parsed = Json();
    return true;
  }

  // Appends `record` to the record file, then prints `line`: whoever sees
  // the line finds the record complete.
  void Emit(const std::string& line, const Json& record) {
    // The lock is held while options.print runs, so that callback must not call anything that
    // emits, such as Note(), or it would wait for itself.
    std::lock_guard<std::mutex> lock(emit_mu);
    if (record_file != nullptr) {
      std::string text = Dump(record) + "\n";
      std::fwrite(text.data(), 1, text.size(), record_file);
      // Flushed line by line, so another process reading the file finds each event as soon as it
      // has happened.
      std::fflush(record_file);
    }
    // An empty line means "record without printing", which handshakes use.
    if (!line.empty() && options.print) options.print(line);
  }

  // Turns a finished request into a record and a printed line such as "lcu GET
  // /lol-gameflow/v1/session 500 (fault 500)". A status of 0 stands for a connection closed
  // without an answer. Part of the record is read out of `detail`, so its wording in the handlers
  // matters.
  void RecordRequest(const Endpoint& endpoint, RequestRecord r, const std::string& detail) {
    Json record = {{"event", "request"},
                   {"server", r.server},
                   {"method", r.method},
                   {"path", r.path},
                   {"status", r.status}};
    if (!r.auth.empty()) record["auth"] = r.auth;
    if (r.method == "PATCH") record["body"] = r.body;
    if (r.websocket) record["websocket"] = true;
    if (!r.phase.empty()) record["phase"] = r.phase;
    // PatchSettings starts the detail this way when it has stored the change but withholds the
    // answer; the record then says that the settings did change.
    if (detail.starts_with("answer lost")) record["merged"] = true;
    // Drops the six characters of "fault ", so "fault stall" is recorded as "stall".
    if (detail.starts_with("fault ")) record["fault"] = detail.substr(6);
    record["connections"] = endpoint.connections.load();
    record["handshakes"] = endpoint.handshakes.load();
    std::string status = r.status == 0 ? "closed without answer" : std::to_string(r.status);
    std::string line = fmt::format("{} {} {} {}", r.server, r.method, r.path, status);
    if (!detail.empty()) line += " (" + detail + ")";
    {
      std::lock_guard<std::mutex> lock(mu);
      // Added before the line is printed, and with `mu` released by then, so a print callback may
      // call Requests() and finds this request in it.
      requests.push_back(std::move(r));
    }
    Emit(line, record);
  }

  static void CloseConnection(const httplib::Request& request, httplib::Response& response) {
    // Shutting the socket at once means that the peer sees the end of the stream instead of an
    // answer. The header below makes the library leave its keep-alive loop rather than wait for
    // another request.
    if (request.ssl != nullptr) ::shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
    response.set_header("Connection", "close");
  }

  // Answers every request to the client's port: checks the password, then picks the answer by
  // method and path, with faults and delays applied on the way. Each way out records the request
  // exactly once, either here at the end or just before an early return.
  void ServeLcu(const httplib::Request& request, httplib::Response& response) {
    RequestRecord r{"lcu", request.method, request.path, 0, "", "", false, ""};
    if (request.method == "PATCH") r.body = request.body;
    r.websocket = EventStream::IsUpgrade(request);
    {
      std::lock_guard<std::mutex> lock(mu);
      // The phase at arrival is what gets recorded, even if a delay below lets it change before
      // the answer is made.
      r.phase = session.phase;
    }
    std::string detail;

    if (!request.has_header("Authorization")) {
      r.auth = "missing";
    } else {
      // The whole header value is compared, so another scheme or user name counts as wrong just as
      // another password does.
      r.auth = request.get_header_value("Authorization") == expected_authorization ? "ok" : "wrong";
    }
    // Comes before all paths, so a request without the right password uses up no read fault and
    // changes no setting.
    if (r.auth != "ok") {
      response.status = 401;
    } else if (r.websocket && request.method == "GET" && request.path == "/") {
      // Recorded as soon as answered: an accepted stream is served until
      // it ends.
      stream->Serve(request, response, [&](int status, const std::string& stream_detail) {
        // Works on a copy because `r` stays with this function, which waits inside Serve while the
        // stream lasts.
        RequestRecord answered = r;
        answered.status = status;
        RecordRequest(lcu, std::move(answered), stream_detail);
      });
      return;
    } else if (request.method == "GET" && request.path == kSummonerPath) {
      std::lock_guard<std::mutex> lock(mu);
      response.status = 200;
      response.set_content(summoner_text, kJsonType);
    } else if (request.method == "GET" && request.path == kSessionPath) {
      // The delay comes before the state is looked at, so a delayed answer shows the session as it
      // is at the end of the wait.
      SleepForReads();
      // A fault is used up even when there is no session to report, since it is taken before that
      // is known.
      std::optional<ReadFault> fault = TakeReadFault();
      Json body = CurrentSession();
      if (fault) {
        detail = std::string("fault ") + ReadFaultName(*fault);
        if (*fault == ReadFault::kServerError) {
          response.status = 500;
          response.set_content(Dump(ErrorBody(500, "Internal server error")), kJsonType);
        } else if (*fault == ReadFault::kGarbage) {
          response.status = 200;
          // Status 200 with a session cut after 40 bytes: the client has to notice the damage
          // while decoding, not from the status.
          response.set_content(Dump(body).substr(0, 40), kJsonType);
        } else if (*fault == ReadFault::kNoSession) {
          // The same answer as for a phase without a session, but given in any phase.
          response.status = 404;
          response.set_content(Dump(error_bodies[0]), kJsonType);
        } else {
          // kStall and kClose end alike, without an answer; kStall just holds the request first.
          if (*fault == ReadFault::kStall) {
            std::chrono::milliseconds held;
            {
              std::lock_guard<std::mutex> lock(mu);
              held = stall;
            }
            // The duration was copied out so that this sleep does not hold `mu`, which would stop
            // every other request and setter.
            std::this_thread::sleep_for(held);
          }
          r.status = 0;
          // Recorded before the connection is closed and then returned from, so that the code at
          // the end does not record it again.
          RecordRequest(lcu, std::move(r), detail);
          CloseConnection(request, response);
          return;
        }
      } else if (body.is_null()) {
        // The first error body stands for "no such session"; the second, used further down, for an
        // unknown path. Start has made sure that both exist.
        response.status = 404;
        response.set_content(Dump(error_bodies[0]), kJsonType);
      } else {
        response.status = 200;
        response.set_content(Dump(body), kJsonType);
      }
    } else if (request.method == "GET" && request.path == kChampSelectPath) {
      SleepForReads();
      Json body = CurrentChampSelect();
      response.status = body.is_null() ? 404 : 200;
      response.set_content(Dump(body.is_null() ? error_bodies[0] : body), kJsonType);
    } else if (request.method == "GET" && request.path == kCardsPath) {
      std::lock_guard<std::mutex> lock(mu);
      // The cards exist only in a champion select of the kCards kind; a draft answers 404 here
      // although its session exists.
      if (session.phase == "ChampSelect" && champ_select.kind == ChampSelectKind::kCards) {
        response.status = 200;
        response.set_content(Dump(Json(champ_select.cards)), kJsonType);
      } else {
        response.status = 404;
        response.set_content(Dump(error_bodies[0]), kJsonType);
      }
    } else if (request.method == "GET" && request.path == kSettingsPath) {
      // A unique_lock because the hostile branch lets go of it early. Faults are checked first:
      // with two faults set and a hostile mode as well, the first two reads give 500 and the third
      // is hostile.
      std::unique_lock<std::mutex> lock(mu);
      if (settings_read_faults > 0) {
        --settings_read_faults;
        response.status = 500;
        response.set_content(Dump(ErrorBody(500, "Internal server error")), kJsonType);
        detail = "fault settings-read";
      } else if (HostileMode mode = hostile_mode; mode != HostileMode::kNone) {
        // `mode` is a copy, so the answer can be made without the lock and the setters need not
        // wait for it.
        lock.unlock();
        ServeHostile(mode, fmt::format("https://127.0.0.1:{}/elsewhere", ddragon.port), response);
        detail = std::string("hostile ") + HostileModeName(mode);
      } else {
        response.status = 200;
        response.set_content(Dump(settings), kJsonType);
      }
    } else if (request.method == "GET" && request.path == kReadyPath) {
      std::lock_guard<std::mutex> lock(mu);
      if (ready_mode == ReadyMode::kMissing) {
        response.status = 404;
        response.set_content(Dump(error_bodies[1]), kJsonType);
      } else {
        response.status = 200;
        response.set_content(ready_mode == ReadyMode::kTrue ? "true" : "false", kJsonType);
      }
    } else if (request.method == "POST" && request.path == kSavePath) {
      std::unique_lock<std::mutex> lock(mu);
      // The lock is given up for the wait and taken again, so refuse_saves is judged as it stands
      // after the delay.
      if (save_delay.count() > 0) {
        const std::chrono::milliseconds delay = save_delay;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        lock.lock();
      }
      if (refuse_saves) {
        response.status = 500;
        response.set_content(Dump(ErrorBody(500, "Failed to save settings")), kJsonType);
        detail = "refused";
      } else {
        response.status = 204;
        // Refused saves do not count; the number shown is the total including this one.
        detail = fmt::format("save {}", ++saves);
      }
    } else if (request.method == "PATCH" && request.path == kSettingsPath) {
      std::chrono::milliseconds delay;
      {
        std::lock_guard<std::mutex> lock(mu);
        delay = patch_delay;
      }
      // Waits without the lock and before anything is parsed, so the patch mode and the settings
      // in force at the end of the delay are the ones that count.
      std::this_thread::sleep_for(delay);
      PatchSettings(request, response, &detail);
    } else {
      response.status = 404;
      response.set_content(Dump(error_bodies[1]), kJsonType);
    }
    r.status = response.status;
    // These two details are how PatchSettings asks for the connection to be closed; changing their
    // wording there would send an ordinary answer instead.
    if (detail == "closed" || detail.starts_with("answer lost")) {
      // Recorded before the socket goes: the client may look at the record
      // as soon as it sees the connection end.
      r.status = 0;
      RecordRequest(lcu, std::move(r), detail == "closed" ? "" : detail);
      CloseConnection(request, response);
      return;
    }
    RecordRequest(lcu, std::move(r), detail);
  }

  // Delays reads of the gameflow session and of champion select; the other paths do not call it.
  void SleepForReads() {
    std::chrono::milliseconds delay;
    {
      std::lock_guard<std::mutex> lock(mu);
      delay = read_delay;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
  }

  // Testing and counting down under one lock means that a count of 3 fails exactly three reads,
  // however many arrive at the same time.
  std::optional<ReadFault> TakeReadFault() {
    std::lock_guard<std::mutex> lock(mu);
    if (read_faults <= 0) return std::nullopt;
    --read_faults;
    return read_fault;
  }

  // Takes over what Simulator::State() gave; false (and `error`) when
  // `state` is not such a document.
  bool Resume(const Json& state, std::string* error) {
    // Missing keys, values of the wrong kind and unknown mode names all throw and end in the
    // handler below. Fields read before the throw are already changed by then, which does no harm
    // because Start drops the whole Impl on failure.
    try {
      std::lock_guard<std::mutex> lock(mu);
      session.phase = state.at("phase").get<std::string>();
      const Json& champion = state.at("champion");
      session.champion_id =
          champion.is_null() ? std::nullopt : std::optional<int64_t>(champion.get<int64_t>());
      session.game_id = state.at("game_id").get<int64_t>();
      next_game_id = state.at("next_game_id").get<int64_t>();
      const Json& mode = state.at("mode");
      // Modes are saved by name, as a pointer means nothing in another process. A name that is no
      // longer in the table gives null, the template's own queue.
      session.mode = mode.is_null() ? nullptr : FindGameMode(mode.get<std::string>());
      const Json& cs = state.at("champ_select");
      const std::string kind = cs.at("kind").get<std::string>();
      champ_select.kind = kind == "aram"    ? ChampSelectKind::kAram
                          : kind == "cards" ? ChampSelectKind::kCards
                                            : ChampSelectKind::kDraft;
      champ_select.champion_id = cs.at("champion").get<int64_t>();
      champ_select.pick_id = cs.at("pick").get<int64_t>();
      champ_select.pick_completed = cs.at("completed").get<bool>();
      champ_select.cards = cs.at("cards").get<std::vector<int64_t>>();
      champ_select.game_id = cs.at("game_id").get<int64_t>();
      // Not saved separately: champion select shares the session's mode.
      champ_select.mode = session.mode;
      settings = state.at("settings");
      saves = state.at("saves").get<int64_t>();
      patch_mode = ParsePatchMode(state.at("patch_mode").get<std::string>()).value();
      patch_delay = std::chrono::milliseconds(state.at("patch_delay_ms").get<int64_t>());
      ready_mode = ParseReadyMode(state.at("ready").get<std::string>()).value();
      refuse_saves = state.at("refuse_saves").get<bool>();
      // This and the read fault count of the settings have defaults, so a state without these two
      // keys can still be resumed.
      save_delay = std::chrono::milliseconds(state.value("save_delay_ms", int64_t{0}));
      settings_read_faults = state.value("settings_read_faults", 0);
      ddragon_mode = ParseDataDragonMode(state.at("ddragon_mode").get<std::string>()).value();
      hostile_mode = ParseHostileMode(state.at("hostile").get<std::string>()).value();
      read_delay = std::chrono::milliseconds(state.at("read_delay_ms").get<int64_t>());
      read_faults = state.at("read_faults").get<int>();
      read_fault = ParseReadFault(state.at("read_fault").get<std::string>()).value();
      stall = std::chrono::milliseconds(state.at("stall_ms").get<int64_t>());
      // What the streams of the restarted client see first is a change.
      champ_select_published = session.phase == "ChampSelect";
    } catch (const std::exception& e) {
      *error = std::string("not a simulator state: ") + e.what();
      return false;
    }
    return true;
  }

  // The id of a new game. Called with `mu` held.
  int64_t NewGameId() { return next_game_id++; }

  // The shape shared by the error answers made here; the 404 answers come from the fixture
  // instead.
  static Json ErrorBody(int status, const std::string& message) {
    return Json{{"errorCode", "RPC_ERROR"},
                {"httpStatus", status},
                {"implementationDetails", Json::object()},
                {"message", message}};
  }

  // Merges a PATCH body into the settings and describes the result in `detail`. The lock is held
  // from the check of the mode to the answer, so two patches cannot mix and each answer shows the
  // settings right after its own change.
  void PatchSettings(const httplib::Request& request, httplib::Response& response,
                     std::string* detail) {
    std::lock_guard<std::mutex> lock(mu);
    // The first three modes return before the body is even parsed, so they leave the settings as
    // they were. The others merge it and differ only in the answer.
    switch (patch_mode) {
      case PatchMode::kRefuse:
        response.status = 500;
        response.set_content(Dump(ErrorBody(500, "Failed to update input settings")), kJsonType);
        *detail = "refused";
        return;
      case PatchMode::kIgnore:
        response.status = 200;
        // Success by its status, but the body shows the old settings: a client finds out only by
        // comparing.
        response.set_content(Dump(settings), kJsonType);
        *detail = "ignored";
        return;
      case PatchMode::kCloseConnection:
        *detail = "closed";  // the caller closes the connection
        return;
      case PatchMode::kNormal:
      case PatchMode::kNoContent:
      case PatchMode::kLostAnswer:
        break;
    }

    // The body must be an object of sections, each an object of settings
    // (a null section changes nothing).
    Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    bool valid = body.is_object();
    if (valid) {
      for (const auto& [section, values] : body.items()) {
        // The whole body is checked before anything is merged, so {"A": {"x": 1}, "B": 3} is
        // rejected without touching A.
        if (!values.is_object() && !values.is_null()) valid = false;
      }
    }
    if (!valid) {
      response.status = 400;
      response.set_content(Dump(ErrorBody(400, "Input settings must be an object of sections")),
                           kJsonType);
      *detail = "rejected: not an object of sections";
      return;
    }

    std::vector<std::string> changes;
    for (const auto& [section, values] : body.items()) {
      // Skipped before settings[section] is evaluated, because that expression would create the
      // section.
      if (values.is_null()) continue;
      Json& target = settings[section];
      // Covers a section that is new (null at this point) or held some other kind of value;
      // settings can be set by name only in an object.
      if (!target.is_object()) target = Json::object();
      for (const auto& [name, value] : values.items()) {
        // Points into the stored settings, so the old value must be written into the change text
        // before the assignment below overwrites it.
        const Json* old = target.contains(name) ? &target[name] : nullptr;
        // A value sent again unchanged is not counted, so a repeated PATCH reports "0 changed".
        if (old == nullptr || *old != value) {
          changes.push_back(
              fmt::format("{}.{} {} -> {}", section, name, ShortValue(old), ShortValue(&value)));
        }
        target[name] = value;
      }
    }
    *detail = fmt::format("{} changed", changes.size());
    // Names at most three changes: with five, the text reads "5 changed: " and then three of them,
    // followed by ", ...".
    for (size_t i = 0; i < changes.size() && i < 3; ++i) *detail += (i ? ", " : ": ") + changes[i];
    if (changes.size() > 3) *detail += ", ...";

    // The merge above has taken place; only the answer is lost, so a client that tries again meets
    // its own values.
    if (patch_mode == PatchMode::kLostAnswer) {
      *detail = "answer lost, " + *detail;  // the caller closes the connection
    } else if (patch_mode == PatchMode::kNoContent) {
      response.status = 204;
    } else {
      response.status = 200;
      response.set_content(Dump(settings), kJsonType);
    }
  }

  // Answers the Data Dragon port, where no password is asked for. The two documents can be damaged
  // separately: kGarbage and kNoVersions change the version list, kBadChampions the champion file.
  void ServeDataDragon(const httplib::Request& request, httplib::Response& response) {
    static const std::regex kChampionPath(R"(/cdn/([^/]+)/data/en_US/champion\.json)");
    static const std::string kGarbage =
        "<html><head><title>502 Bad Gateway</title></head><body>Bad Gateway</body></html>\n";
    RequestRecord r{"ddragon", request.method, request.path, 0, "", "", false, ""};
    DataDragonMode mode;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Read once, so a request is served by one mode even if it is changed meanwhile.
      mode = ddragon_mode;
    }
    std::smatch match;
    if (mode == DataDragonMode::kDown) {
      RecordRequest(ddragon, std::move(r), "");
      CloseConnection(request, response);
      return;
    }
    // Listen registers just the GET handler for this server, but the library sends HEAD requests
    // to it as well.
    if (request.method != "GET") {
      response.status = 405;
    } else if (request.path == "/api/versions.json") {
      response.status = 200;
      if (mode == DataDragonMode::kGarbage) {
        response.set_content(kGarbage, "text/html");
      } else if (mode == DataDragonMode::kNoVersions) {
        response.set_content("[]", kJsonType);
      } else {
        response.set_content(versions_text, kJsonType);
      }
    } else if (std::regex_match(request.path, match, kChampionPath) &&
               std::find(versions.begin(), versions.end(), match[1].str()) != versions.end()) {
      // Every listed version gets the same champion file; a version missing from the list falls
      // through to 404.
      response.status = 200;
      if (mode == DataDragonMode::kBadChampions) {
        response.set_content(kGarbage, "text/html");
      } else {
        response.set_content(champions_text, kJsonType);
      }
    } else {
      response.status = 404;
      response.set_content("Not Found\n", "text/plain");
    }
    r.status = response.status;
    RecordRequest(ddragon, std::move(r), "");
  }

  // Null means that there is no session, which ServeLcu turns into a 404. The answer is built
  // under the lock from one consistent state.
  Json CurrentSession() const {
    std::lock_guard<std::mutex> lock(mu);
    if (session.phase == "None") return Json();
    return BuildSession(session_template, session, summoner);
  }

  // Null outside champion select.
  Json CurrentChampSelect() const {
    std::lock_guard<std::mutex> lock(mu);
    if (session.phase != "ChampSelect") return Json();
    return BuildChampSelectSession(champ_select_template, champ_select, summoner);
  }

  // Publishes the gameflow session and champion select as they are now to
  // the stream's subscribers (only what changed). Champion select appears
  // before the phase that shows it, and goes after it.
  void PublishState() {
    // Held from reading the state to the last publication. Of two changes at nearly the same time,
    // whichever publishes second has also read the state second, so an older state cannot follow a
    // newer one.
    std::lock_guard<std::mutex> publishing(publish_mu);
    Json gameflow;
    Json champ;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (session.phase != "None") gameflow = BuildSession(session_template, session, summoner);
      if (session.phase == "ChampSelect") {
        champ = BuildChampSelectSession(champ_select_template, champ_select, summoner);
      }
    }
    // Entering champion select publishes it first and the gameflow session second. On leaving,
    // `champ` is null, so the gameflow session goes first and the champion select after it.
    const bool champ_first = !champ.is_null() && !champ_select_published;
    if (champ_first) stream->Publish(kChampSelectPath, champ);
    stream->Publish(kSessionPath, gameflow);
    if (!champ_first) stream->Publish(kChampSelectPath, champ);
    champ_select_published = !champ.is_null();
  }

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Starts `endpoint` on 127.0.0.1:`port` (0: a free port), serving every
  // path with `handler` for the given methods.
  bool Listen(Endpoint& endpoint, int port, bool any_method, const Handler& handler,
              std::string* error) {
    const std::string cert = Fixture("certs/server.pem");
    const std::string key = Fixture("certs/server.key");
    // OnHandshake follows this pointer, so it has to be set before the first connection can come
    // in.
    endpoint.owner = this;
    endpoint.server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    httplib::SSLServer& server = *endpoint.server;
    if (!server.is_valid()) {
      *error = "cannot load the server certificate " + cert;
      return false;
    }
    // InfoCallback finds its endpoint through this slot and does nothing without it, so both lines
    // belong before the server listens.
    SSL_CTX_set_ex_data(server.ssl_context(), ContextIndex(), &endpoint);
    SSL_CTX_set_info_callback(server.ssl_context(), &InfoCallback);
    std::atomic<int64_t>* accepted = &endpoint.connections;
    // The library takes ownership of the pool it is given. The pointer is captured by value
    // because the local variable is gone when this runs.
    server.new_task_queue = [accepted] { return new CountingPool(accepted); };
    // Answers go out at once: without this, the head and the body of an
    // answer are separate writes, and the second waits for the peer's
    // delayed acknowledgement of the first (40 ms per request on Linux).
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(kKeepAliveRequests);
    // One pattern for all paths: the choice by path is made in the handler, which can then record
    // unknown paths too.
    server.Get(".*", handler);
    if (any_method) {
      server.Patch(".*", handler);
      server.Post(".*", handler);
      server.Put(".*", handler);
      server.Delete(".*", handler);
    }

    // A failed bind of either kind leaves a value of 0 or less here, so one check below covers
    // both.
    endpoint.port = port;
    if (port == 0) {
      endpoint.port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
      endpoint.port = -1;
    }
    if (endpoint.port <= 0) {
      *error = fmt::format("cannot listen on 127.0.0.1:{} for {}", port, endpoint.name);
      return false;
    }
    // The server is an object on the heap owned by the endpoint, so the reference stays good until
    // the thread is joined in StopEndpoint.
    endpoint.thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() is a no-op until the server runs; wait so Stop() always works.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }

  // The order matters: stop() ends the accepting, CloseAll wakes workers that wait on open
  // connections, and the join then waits for them. Without CloseAll an idle connection could delay
  // the join by up to kKeepAliveSeconds.
  void StopEndpoint(Endpoint& endpoint) {
    // Null when Start gave up before this endpoint's turn. After a second call the thread is no
    // longer joinable, so stopping twice does nothing more.
    if (!endpoint.server) return;
    endpoint.server->stop();
    endpoint.CloseAll();
    if (endpoint.thread.joinable()) endpoint.thread.join();
  }
};

namespace {

void OnHandshake(Endpoint& endpoint) {
  // The empty line keeps handshakes out of the printed output; they appear in the record file
  // alone.
  endpoint.owner->Emit("", Json{{"event", "handshake"},
                                {"server", endpoint.name},
                                {"handshakes", endpoint.handshakes.load()}});
}

}  // namespace

// ---------------------------------------------------------------------------

std::unique_ptr<Simulator> Simulator::Start(const SimulatorOptions& options, std::string* error) {
  ::signal(SIGPIPE, SIG_IGN);
  // Files are read and checked first, then the saved state is taken over, then the record file is
  // opened, and the servers come last, so no request can meet a half-prepared simulator. Any
  // failure returns null with `error` set.
  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.options = options;
  s.lcu.name = "lcu";
  s.ddragon.name = "ddragon";
  s.password = options.password.empty() ? RandomClientPassword() : options.password;
  // Worked out once, as the exact header value that ServeLcu compares with: scheme, space and the
  // encoded "riot:<password>".
  s.expected_authorization = "Basic " + Base64("riot:" + s.password);
  s.session.player_index = options.player_index;

  std::string settings_path =
      options.settings_file.empty() ? s.Fixture("lcu/input-settings.json") : options.settings_file;
  // The chain stops at the first failure, so `error` names the file that caused it.
  if (!ReadJsonFile(s.Fixture("lcu/gameflow-session.inprogress-aram-450.json"), &s.session_template,
                    error) ||
      !ReadJsonFile(s.Fixture("lcu/champ-select-session.json"), &s.champ_select_template, error) ||
      !ReadJsonFile(s.Fixture("lcu/error-bodies.json"), &s.error_bodies, error) ||
      !ReadJsonFile(settings_path, &s.settings, error) ||
      !ReadFile(s.Fixture("ddragon/versions.json"), &s.versions_text, error) ||
      !ReadFile(s.Fixture("ddragon/champion.json"), &s.champions_text, error) ||
      !s.LoadSummoner(options.summoner, &s.summoner_text, &s.summoner, error)) {
    return nullptr;
  }
  // Sections are looked up by name in this document, which only works on an object.
  if (!s.settings.is_object()) {
    *error = "input settings must be a JSON object: " + settings_path;
    return nullptr;
  }
  // The handlers use elements 0 and 1 without checking, so both must exist before anything is
  // served.
  if (!s.error_bodies.is_array() || s.error_bodies.size() < 2) {
    *error = "unexpected lcu/error-bodies.json";
    return nullptr;
  }
  // Needs the second error body, hence its place after the check above. The captured reference
  // stays valid when `impl` is moved into the Simulator, since the Impl itself stays where it is
  // on the heap.
  s.stream = std::make_unique<EventStream>(
      [&s](const std::string& line, const Json& record) { s.Emit(line, record); },
      Dump(s.error_bodies[1]));
  Json versions = Json::parse(s.versions_text, nullptr, false);
  // Text that is not JSON comes out as discarded, which is not an array either, so one test
  // catches both.
  if (!versions.is_array()) {
    *error = "unexpected ddragon/versions.json";
    return nullptr;
  }
  for (const Json& v : versions) {
    if (v.is_string()) s.versions.push_back(v.get<std::string>());
  }

  // After the files, so that the resumed settings replace those just read.
  if (!options.resume.is_null() && !s.Resume(options.resume, error)) return nullptr;

  if (!options.record_path.empty()) {
    // Opened for appending, so a restarted simulator continues the same record; the "e" keeps the
    // file from being passed on to programs started from this process.
    s.record_file = std::fopen(options.record_path.c_str(), "ae");
    if (s.record_file == nullptr) {
      *error = "cannot write " + options.record_path;
      return nullptr;
    }
  }

  // Made before listening, so that if the second server cannot start, the destructor stops the
  // first and joins its thread.
  auto sim = std::unique_ptr<Simulator>(new Simulator(std::move(impl)));
  Impl& started = *sim->impl_;
  // The client's port takes all five registered methods, so that PATCH and POST work and others
  // get a recorded 404.
  if (!started.Listen(
          started.lcu, options.lcu_port, /*any_method=*/true,
          [&started](const httplib::Request& q, httplib::Response& r) { started.ServeLcu(q, r); },
          error) ||
      !started.Listen(
          started.ddragon, options.ddragon_port, /*any_method=*/false,
          [&started](const httplib::Request& q, httplib::Response& r) {
            started.ServeDataDragon(q, r);
          },
          error)) {
    return nullptr;
  }
  return sim;
}

Simulator::Simulator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Stops the servers before the Impl goes away, since their handlers use it to the end.
Simulator::~Simulator() { Stop(); }

void Simulator::Stop() {
  impl_->StopEndpoint(impl_->lcu);
  impl_->StopEndpoint(impl_->ddragon);
}

int Simulator::lcu_port() const { return impl_->lcu.port; }
int Simulator::ddragon_port() const { return impl_->ddragon.port; }
const std::string& Simulator::password() const { return impl_->password; }

// Moves to another phase and works out the game id and champion that go with it. Setting the phase
// already in force changes neither, though it still goes through publication.
void Simulator::SetPhase(const std::string& phase) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    SessionState& session = impl_->session;
    if (phase != session.phase) {
      const bool from_champ_select = session.phase == "ChampSelect";
      if (phase == "ChampSelect") {
        // The id is taken on entry and kept through the game: champion select gets 6184471511, the
        // game after it keeps that, and the next champion select gets 6184471512.
        session.game_id = impl_->NewGameId();
      } else if (from_champ_select && IsGamePhase(phase)) {
        // The game of that champion select, on the champion shown there.
        const int64_t champion = impl_->champ_select.champion_id;
        // Champion 0 in champion select means that none was picked; the game then starts with the
        // player missing from its selections.
        session.champion_id = champion != 0 ? std::optional<int64_t>(champion) : std::nullopt;
      } else if (!IsGamePhase(phase) && phase != "WatchInProgress") {
        // Back in the lobby or the queue there is no game. Moves between game phases skip this and
        // keep the id.
        session.game_id = 0;
      }
      // Must follow the branch above, which still reads the champion from the old champion select.
      impl_->champ_select = ChampSelectState();
      impl_->champ_select.mode = session.mode;
      // A custom game hides its id in champion select, but session.game_id already holds it and is
      // shown once the game starts.
      impl_->champ_select.game_id =
          session.mode != nullptr && session.mode->custom ? 0 : session.game_id;
    }
    session.phase = phase;
  }
  impl_->PublishState();
}

// Replaces the picks shown and enters champion select if need be. The mode and game id within
// `state` are overwritten, so callers need not fill them in.
void Simulator::SetChampSelect(const ChampSelectState& state) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    SessionState& session = impl_->session;
    // An update during the same champion select, such as a hover followed by a lock-in, keeps the
    // id; only entering takes a new one.
    if (session.phase != "ChampSelect") session.game_id = impl_->NewGameId();
    session.phase = "ChampSelect";
    impl_->champ_select = state;
    impl_->champ_select.mode = session.mode;
    impl_->champ_select.game_id =
        session.mode != nullptr && session.mode->custom ? 0 : session.game_id;
  }
  impl_->PublishState();
}

// Each call is a new watched game with a new id, even when one is being watched already.
void Simulator::Spectate() {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->champ_select = ChampSelectState();
    impl_->session.phase = "WatchInProgress";
    impl_->session.champion_id = std::nullopt;
    impl_->session.game_id = impl_->NewGameId();
  }
  impl_->PublishState();
}

// The pointer itself is kept, so the row must outlive its use here; null goes back to the
// template's queue. The phase and game id stay as they are.
void Simulator::SetGameMode(const GameModeRow* mode) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->session.mode = mode;
    impl_->champ_select.mode = mode;
  }
  impl_->PublishState();
}

const GameModeRow* Simulator::GameMode() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->session.mode;
}

// Replaces what was left of an earlier count rather than adding to it, so 0 turns the faults off.
// The stall time matters for kStall alone.
void Simulator::SetReadFault(int count, ReadFault fault, std::chrono::milliseconds stall) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->read_faults = count;
  impl_->read_fault = fault;
  impl_->stall = stall;
}

void Simulator::SetReadDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->read_delay = delay;
}

ChampSelectState Simulator::ChampSelect() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->champ_select;
}

// Applies from the next PATCH on; one that is already waiting copied the earlier delay.
void Simulator::SetPatchDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->patch_delay = delay;
}

// Goes straight into a game with the given champion, whatever champion select showed, unlike
// SetPhase, which takes the champion from there. No champion leaves the player out until
// SetSelection names one.
void Simulator::StartGame(std::optional<int64_t> champion_id, const std::string& phase) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    SessionState& session = impl_->session;
    // A game that follows champion select keeps the id announced there. From any other phase,
    // another game included, it is a new game.
    if (session.phase != "ChampSelect" || session.game_id == 0) {
      session.game_id = impl_->NewGameId();
    }
    impl_->champ_select = ChampSelectState();
    session.phase = phase;
    session.champion_id = champion_id;
  }
  impl_->PublishState();
}

// Changes the champion within the current phase; it shows in the gameflow session during game
// phases, and an empty value removes the player's selection.
void Simulator::SetSelection(std::optional<int64_t> champion_id) {
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->session.champion_id = champion_id;
  }
  impl_->PublishState();
}

void Simulator::SetPatchMode(PatchMode mode) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->patch_mode = mode;
}

void Simulator::SetDataDragonMode(DataDragonMode mode) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->ddragon_mode = mode;
}

void Simulator::SetHostileMode(HostileMode mode) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->hostile_mode = mode;
}

bool Simulator::SetSummoner(const std::string& summoner, std::string* error) {
  std::string text;
  Json parsed;
  // Loaded before the lock is taken, so slow file access holds up no request and a failed read
  // leaves the old summoner in place.
  if (!impl_->LoadSummoner(summoner, &text, &parsed, error)) return false;
  std::unique_lock<std::mutex> lock(impl_->mu);
  impl_->summoner_text = std::move(text);
  impl_->summoner = std::move(parsed);
  // Released by hand because PublishState takes the same mutex.
  lock.unlock();
  impl_->PublishState();
  return true;
}

// Stands for a change made outside the API: it works in any phase, always stores text, and is
// neither recorded as a request nor published.
void Simulator::SetInputSetting(const std::string& section, const std::string& name,
                                const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Json& target = impl_->settings[section];
  if (!target.is_object()) target = Json::object();
  target[name] = value;
}

bool Simulator::RebindInGame(const std::string& section, const std::string& name,
                             const std::string& value) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Checked under the same lock as the write, so the phase cannot change in between. Reconnect
  // does not count as being in the game here.
  if (impl_->session.phase != "InProgress") return false;
  Json& target = impl_->settings[section];
  if (!target.is_object()) target = Json::object();
  target[name] = value;
  return true;
}

void Simulator::SetReadyMode(ReadyMode mode) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->ready_mode = mode;
}

void Simulator::SetRefuseSaves(bool refuse) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->refuse_saves = refuse;
}

void Simulator::SetSaveDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->save_delay = delay;
}

// Affects GET of the input settings alone; PATCH goes on working while reads fail.
void Simulator::SetSettingsReadFaults(int count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->settings_read_faults = count;
}

int64_t Simulator::Saves() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->saves;
}

void Simulator::SetStreamMode(StreamMode mode) { impl_->stream->SetMode(mode); }
void Simulator::DropStreams() { impl_->stream->DropAll(); }
void Simulator::CloseStreams() { impl_->stream->CloseAll(); }
void Simulator::SetStreamFlood(Flood flood) { impl_->stream->SetFlood(flood); }

// Puts a command into the same ordered record as the requests, so that their sequence can be read
// from one file.
void Simulator::Note(const std::string& line) {
  impl_->Emit(line, Json{{"event", "command"}, {"line", line}});
}

// The counterpart of Resume: the two must agree on keys and names, and a field added here is lost
// unless it is read there. Taken under one lock, so the parts fit together. Requests, counters of
// connections and open streams are not part of it.
Json Simulator::State() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Impl& s = *impl_;
  const ChampSelectState& cs = s.champ_select;
  const char* kind = cs.kind == ChampSelectKind::kAram    ? "aram"
                     : cs.kind == ChampSelectKind::kCards ? "cards"
                                                          : "draft";
  const char* ready = s.ready_mode == ReadyMode::kTrue    ? "true"
                      : s.ready_mode == ReadyMode::kFalse ? "false"
                                                          : "missing";
  return Json{
      {"phase", s.session.phase},
      {"champion", s.session.champion_id ? Json(*s.session.champion_id) : Json()},
      {"game_id", s.session.game_id},
      {"next_game_id", s.next_game_id},
      {"mode", s.session.mode != nullptr ? Json(s.session.mode->name) : Json()},
      {"champ_select",
       {{"kind", kind},
        {"champion", cs.champion_id},
        {"pick", cs.pick_id},
        {"completed", cs.pick_completed},
        {"cards", cs.cards},
        {"game_id", cs.game_id}}},
      {"settings", s.settings},
      {"saves", s.saves},
      {"patch_mode", PatchModeName(s.patch_mode)},
      {"patch_delay_ms", s.patch_delay.count()},
      {"ready", ready},
      {"refuse_saves", s.refuse_saves},
      {"save_delay_ms", s.save_delay.count()},
      {"settings_read_faults", s.settings_read_faults},
      {"ddragon_mode", DataDragonModeName(s.ddragon_mode)},
      {"hostile", HostileModeName(s.hostile_mode)},
      {"read_delay_ms", s.read_delay.count()},
      {"read_faults", s.read_faults},
      {"read_fault", ReadFaultName(s.read_fault)},
      {"stall_ms", s.stall.count()},
  };
}

std::string Simulator::Phase() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->session.phase;
}

// A copy, so the caller can compare it with a later one while patches go on arriving.
Json Simulator::InputSettings() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->settings;
}

Json Simulator::Session() const { return impl_->CurrentSession(); }
Json Simulator::ChampSelectSession() const { return impl_->CurrentChampSelect(); }

std::vector<RequestRecord> Simulator::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

// The counters are atomic and so are read without `mu`; two of them read in a row need not belong
// to the same moment.
int64_t Simulator::LcuConnections() const { return impl_->lcu.connections.load(); }
int64_t Simulator::LcuHandshakes() const { return impl_->lcu.handshakes.load(); }
int64_t Simulator::DataDragonConnections() const { return impl_->ddragon.connections.load(); }
int64_t Simulator::DataDragonHandshakes() const { return impl_->ddragon.handshakes.load(); }
int64_t Simulator::StreamsAccepted() const { return impl_->stream->Accepted(); }
int Simulator::StreamsOpen() const { return impl_->stream->Open(); }

int Simulator::ReplayEvent(const Json& payload) { return impl_->stream->Replay(payload); }

}  // namespace orvik::sim
