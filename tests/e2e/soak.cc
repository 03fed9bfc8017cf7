// The chaos run: orvik against the simulated client for many champion
// selects and games, with a seeded random mix of what players and clients
// do (lock-ins, hovers, trades, champion cards, dodges, remakes, Reconnect,
// in-game rebinds, hand changes between games) and of faults (failed and
// slow reads, stream drops and refusals, client restarts mid-game, orvik
// killed and started again). Time is compressed: the simulator moves on as
// soon as what it waits for shows in its record, never after a fixed pause.
//
// After each step an invariant checker looks at the simulator's record (the
// client's settings as every PATCH and every change of the player's left
// them) and at the settings folder:
//   start     at each game's start the client holds that champion's set, or
//             the default when none is saved;
//   ending    after each ending (a game over, a champion select over without
//             a game) the client holds the default within 2 s with the
//             stream, within one poll without it (plus --margin-ms for a
//             loaded machine), unless the player changed the settings by
//             hand in between: then the player's settings may stay;
//   report    every in-game rebind is reported once after its game, and
//             "/keep" saves it;
//   patch     no PATCH that changes the client's settings while a game runs
//             once its set was confirmed (a read of the settings followed
//             the last PATCH); a PATCH that writes what the client holds
//             again changes nothing the game or the player could notice;
//   files     no saved file holds another champion's set, and the history
//             keeps every set that "/keep" overwrote;
//   memory    orvik's VmHWM grows by less than 1 MB and its open descriptors
//             not at all after a warm-up, per orvik process.
//
// Usage: e2e_soak [--games N] [--seed S] [--verbose] [--orvik=PATH]
//                 [--margin-ms=M] [--stalls] [--no-memory]
// --no-memory leaves the memory invariant out (for sanitized builds).
// Prints one line per step with --verbose, then one summary line; exits 0
// only when no invariant was violated.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/orvik.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";
constexpr char kSessionPath[] = "/lol-gameflow/v1/session";
// The key whose value tells the sets apart; rebinds and hand changes never
// touch it.
constexpr char kMarkerSection[] = "GameEvents";
constexpr char kMarkerKey[] = "evtCastSpell1";
const char* const kChangeKeys[] = {"evtCastSpell2",       "evtCastSpell3",       "evtCastSpell4",
                                   "evtCastAvatarSpell1", "evtCastAvatarSpell2", "evtLevelSpell1"};

struct Champion {
  int64_t id;
  const char* name;  // as orvik names it
  const char* file;  // its set's file, without ".json"
  const char* mark;  // the marker of its set; null: no set saved at first
};
const Champion kPool[] = {
    {103, "Ahri", "ahri", "[z]"},    {1, "Annie", "annie", "[c]"},
    {86, "Garen", "garen", "[v]"},   {99, "Lux", "lux", "[b]"},
    {222, "Jinx", "jinx", nullptr},  {238, "Zed", "zed", nullptr},
    {17, "Teemo", "teemo", nullptr}, {81, "Ezreal", "ezreal", nullptr},
};
constexpr char kDefaultMark[] = "[x]";

struct Flags {
  int games = 30;
  uint64_t seed = 1;
  bool verbose = false;
  std::string orvik;
  int margin_ms = 3000;
  bool stalls = false;
  // Off under the sanitizers, whose bookkeeping grows by design.
  bool memory = true;
};

// Counts for the summary line.
struct Counts {
  int games = 0;
  std::map<std::string, int> endings;
  std::map<std::string, int> faults;
  std::map<std::string, int> violations;
  long max_restore_ms = 0;
  long hwm_growth_kb = 0;
  long fd_growth = 0;  // descriptors other than sockets
  long socket_growth = 0;
};

// The simulator's record, read as it grows, and what it says about the
// client: its input settings, the PATCHes and reads of them, orvik's open
// event streams.
class Record {
 public:
  explicit Record(std::string path, Json settings)
      : path_(std::move(path)), settings_(std::move(settings)) {}

  // Reads what was added since the last call.
  void Poll() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end; (end = chunk.find('\n', start)) != std::string::npos; start = end + 1) {
      Take(Json::parse(chunk.substr(start, end - start), nullptr, false));
    }
    offset_ += start;
  }

  const Json& settings() const { return settings_; }
  int64_t patches() const { return patches_; }
  // PATCHes that changed what the client held (others wrote it again).
  int64_t changing_patches() const { return changing_patches_; }
  // PATCHes and reads of the settings so far; the number of the last PATCH
  // that a read of the settings followed.
  int64_t reads() const { return reads_; }
  int64_t read_after_patch() const { return read_after_patch_; }
  int64_t session_reads() const { return session_reads_; }
  int64_t faults_taken() const { return faults_taken_; }
  bool stream_up() const { return !subscribed_.empty(); }
  int64_t restarts() const { return restarts_; }

 private:
  void Take(const Json& line) {
    if (!line.is_object()) return;
    const std::string event = line.value("event", "");
    if (event == "request" && line.value("server", "") == "lcu") {
      const std::string method = line.value("method", "");
      const std::string path = line.value("path", "");
      const int status = line.value("status", 0);
      if (line.contains("fault")) ++faults_taken_;
      if (path == kSessionPath && method == "GET") ++session_reads_;
      if (path != kSettingsPath) return;
      if (method == "PATCH" && (status == 200 || status == 204)) {
        ++patches_;
        Json body = Json::parse(line.value("body", ""), nullptr, false);
        if (!body.is_object()) return;
        bool changed = false;
        for (const auto& [section, values] : body.items()) {
          if (!values.is_object()) continue;
          for (const auto& [key, value] : values.items()) {
            Json& held = settings_[section][key];
            changed = changed || held != value;
            held = value;
          }
        }
        if (changed) ++changing_patches_;
      } else if (method == "GET" && status == 200) {
        ++reads_;
        read_after_patch_ = patches_;
      }
    } else if (event == "stream") {
      const std::string what = line.value("what", "");
      const int64_t connection = line.value("connection", int64_t{0});
      if (what == "subscribe") subscribed_.insert(connection);
      if (what == "end") subscribed_.erase(connection);
    } else if (event == "command") {
      std::istringstream words(line.value("line", ""));
      std::string verb, section, key;
      words >> verb;
      if (verb == "restart") {
        ++restarts_;
        subscribed_.clear();
      }
      if (verb != "set" && verb != "rebind") return;
      words >> section >> key;
      std::string value;
      std::getline(words, value);
      value.erase(0, value.find_first_not_of(' '));
      settings_[section][key] = value;
    }
  }

  std::string path_;
  size_t offset_ = 0;
  Json settings_;
  int64_t patches_ = 0;
  int64_t changing_patches_ = 0;
  int64_t reads_ = 0;
  int64_t read_after_patch_ = -1;
  int64_t session_reads_ = 0;
  int64_t faults_taken_ = 0;
  int64_t restarts_ = 0;
  std::set<int64_t> subscribed_;
};

bool IsChampionsMark(const std::string& mark) {
  for (const Champion& c : kPool) {
    if (c.mark != nullptr && mark == c.mark) return true;
  }
  return false;
}

bool Holds(const Json& client, const Json& set) {
  for (const auto& [section, values] : set.items()) {
    if (!values.is_object()) continue;
    if (!client.contains(section)) return false;
    for (const auto& [key, value] : values.items()) {
      if (!client[section].contains(key) || client[section][key] != value) return false;
    }
  }
  return true;
}

// What the open descriptors of `pid` point to ("socket:[...]", a path,
// "pipe:[...]", "anon_inode:[eventfd]", ...), or nullopt when the process
// is gone.
std::optional<std::multiset<std::string>> Descriptors(pid_t pid) {
  const std::string dir_path = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(dir_path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::multiset<std::string> targets;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[512];
    const ssize_t n = ::readlink((dir_path + "/" + entry->d_name).c_str(), target, sizeof target);
    if (n > 0) targets.emplace(target, n);
  }
  ::closedir(dir);
  return targets;
}

bool IsSocket(const std::string& target) { return target.starts_with("socket:"); }

long CountIf(const std::multiset<std::string>& targets, bool sockets) {
  return std::count_if(targets.begin(), targets.end(),
                       [&](const std::string& t) { return IsSocket(t) == sockets; });
}

// The descriptors other than sockets that came ("+") and went ("-")
// between `before` and `now`, for the violation's text (a file left open
// names itself).
std::string DescriptorChange(const std::multiset<std::string>& before,
                             const std::multiset<std::string>& now) {
  std::string text;
  auto list = [&](const std::multiset<std::string>& a, const std::multiset<std::string>& b,
                  const char* sign) {
    std::vector<std::string> only;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
    for (const std::string& target : only) {
      if (!IsSocket(target)) text += (text.empty() ? "" : ", ") + (sign + target);
    }
  };
  list(now, before, "+");
  list(before, now, "-");
  return text;
}

// Orvik keeps up to this many idle connections to the client for reuse
// (the HTTP client's pool), as many as were in use at once: sockets may
// grow by that much without a leak.
constexpr long kPooledConnections = 4;

class Soak {
 public:
  explicit Soak(const Flags& flags) : flags_(flags), random_(flags.seed) {}

  int Run() {
    std::string error;
    if (!Setup(&error)) {
      std::fprintf(stderr, "soak: %s\n", error.c_str());
      return 2;
    }
    const auto began = Clock::now();
    for (int game = 1; game <= flags_.games && !aborted_; ++game) {
      Episode(game);
      BetweenGames();
    }
    EndProcessMeasure();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    PrintSummary(seconds);
    int violations = 0;
    for (const auto& [what, n] : counts_.violations) violations += n;
    return violations == 0 && !aborted_ ? 0 : 1;
  }

 private:
  // ---- set-up -------------------------------------------------------------

  bool Setup(std::string* error) {
    home_ = std::make_unique<testutil::TempDir>("orvik-soak");
    folder_ = home_->Join("Documents/OrvikData");
    std::filesystem::create_directories(folder_);
    fixture_ = Json::parse(testutil::ReadFile(TestdataDir() + "/lcu/input-settings.json"));
    Json defaults = fixture_;
    defaults[kMarkerSection][kMarkerKey] = kDefaultMark;
    WriteSet("default", defaults);
    for (const Champion& c : kPool) {
      if (c.mark == nullptr) continue;
      Json set = fixture_;
      set[kMarkerSection][kMarkerKey] = c.mark;
      WriteSet(c.file, set);
    }
    record_path_ = home_->Join("record.jsonl");
    SimOptions options;
    options.args = {"--record=" + record_path_};
    sim_ = SimProcess::Start(options, error);
    if (!sim_) return false;
    record_ = std::make_unique<Record>(record_path_, fixture_);
    return StartOrvikProcess(error);
  }

  void WriteSet(const std::string& name, const Json& set) {
    testutil::WriteFile(folder_ + "/" + name + ".json", set.dump());
  }

  std::optional<Json> ReadSet(const std::string& name) {
    const std::string path = folder_ + "/" + name + ".json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    Json set = Json::parse(testutil::ReadFile(path), nullptr, false);
    if (set.is_discarded() || !set.is_object()) return Json();
    return set;
  }

  // The set a game of `c` should start with.
  Json ExpectedSet(const Champion& c) {
    std::optional<Json> own = ReadSet(c.file);
    if (own && own->is_object()) return *own;
    return ReadSet("default").value_or(Json::object());
  }

  bool StartOrvikProcess(std::string* error) {
    Environment env = OrvikEnvironment(sim_.get(), home_->path());
    ProcessOptions options;
    options.argv = {flags_.orvik};
    options.env = env;
    options.working_dir = home_->path();
    // Counted before the start: orvik's first read may come before the
    // prompt has been seen here, and while a game runs with the stream up
    // the next one is a minute away.
    record_->Poll();
    const int64_t reads_before = record_->session_reads();
    orvik_ = Process::Start(options, error);
    if (!orvik_) return false;
    ++orvik_starts_;
    // A new process: its output starts afresh.
    report_from_ = 0;
    game_log_from_ = 0;
    warm_games_ = 0;
    baseline_hwm_ = -1;
    if (!WaitForOutput(*orvik_, 0, kConsolePrompt, 60s)) {
      *error = "orvik did not start:\n" + orvik_->Tail();
      return false;
    }
    return WaitWatching(60s, error, reads_before);
  }

  // Waits until orvik reads the gameflow session (its watcher is looking):
  // a read after the `before`-th, or after those made so far.
  bool WaitWatching(std::chrono::milliseconds limit, std::string* error,
                    std::optional<int64_t> before = std::nullopt) {
    record_->Poll();
    if (!before) before = record_->session_reads();
    if (!WaitFor([&] { return record_->session_reads() > *before; }, limit)) {
      *error = "orvik does not look at the client:\n" + orvik_->Tail();
      return false;
    }
    return true;
  }

  // ---- waiting and checking ------------------------------------------------

  // Polls the record until `done` or `limit` passes; the record is read
  // every few milliseconds, so the wait ends as soon as the thing shows.
  template <typename Done>
  bool WaitFor(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      record_->Poll();
      CheckNoPatchInGame();
      if (done()) return true;
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  void Violation(const std::string& invariant, const std::string& detail) {
    ++counts_.violations[invariant];
    std::printf("VIOLATION %s: game %d (%s): %s\n", invariant.c_str(), game_, mode_.c_str(),
                detail.c_str());
    if (flags_.verbose && orvik_) {
      // The last lines of orvik's log and console, to tell why.
      for (Stream stream : {Stream::kStderr, Stream::kStdout}) {
        const std::vector<std::string> lines = orvik_->Lines(stream);
        for (size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) {
          std::printf("  orvik%s| %s\n", stream == Stream::kStderr ? " log" : "", lines[i].c_str());
        }
      }
    }
    std::fflush(stdout);
  }

  void Step(const std::string& what) {
    if (!flags_.verbose) return;
    record_->Poll();
    std::printf("game %d %s: %s (patches %lld, stream %s)\n", game_, mode_.c_str(), what.c_str(),
                static_cast<long long>(record_->patches()), record_->stream_up() ? "up" : "down");
    std::fflush(stdout);
  }

  void Command(const std::string& line) {
    std::string error;
    if (!sim_->Command(line, &error, 60s)) {
      Violation("driver", "the simulator did not take \"" + line + "\": " + error);
      aborted_ = true;
    }
  }

  void Fault(const std::string& kind) { ++counts_.faults[kind]; }

  void CheckNoPatchInGame() {
    if (confirmed_patches_ && record_->changing_patches() > *confirmed_patches_) {
      Violation("patch",
                "a PATCH changed the client's settings while the game runs, after its "
                "set was confirmed");
      confirmed_patches_ = record_->changing_patches();
    }
  }

  // ---- one champion select and game ----------------------------------------

  int Pick(std::initializer_list<double> weights) {
    std::discrete_distribution<int> d(weights);
    return d(random_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  const Champion& AnyChampion() {
    return kPool[std::uniform_int_distribution<size_t>(0, std::size(kPool) - 1)(random_)];
  }
  const Champion* ById(int64_t id) {
    for (const Champion& c : kPool) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }

  std::chrono::milliseconds Deadline(bool in_game) const {
    const int poll = record_->stream_up() ? 2000 : (in_game ? 10000 : 1000);
    return std::chrono::milliseconds(poll + flags_.margin_ms);
  }

  void Episode(int game) {
    game_ = game;
    ++counts_.games;
    static const char* const kModes[] = {"draft", "aram",     "mayhem", "arena",   "swiftplay",
                                         "tft",   "spectate", "custom", "practice"};
    mode_ = kModes[Pick({30, 18, 8, 8, 10, 6, 5, 6, 9})];
    Command("mode " + mode_);
    // Orvik's log of this game starts here.
    game_log_from_ = orvik_->LineCount(Stream::kStderr);
    player_changed_ = false;
    rebinds_.clear();
    rebound_from_.clear();
    const Champion* champion = nullptr;

    if (mode_ == "tft" || mode_ == "spectate") {
      Command("phase Matchmaking");
      Command(mode_ == "tft" ? "game none" : "spectate");
      Step("a game without a champion of the player's");
      InGame(nullptr);
      return;
    }
    if (mode_ == "swiftplay") {
      champion = &AnyChampion();
      Command("phase Lobby");
      Command("phase Matchmaking");
      Command("game-start " + std::to_string(champion->id));
      Step(std::string("launching with ") + champion->name);
      WaitFor([&] { return Holds(record_->settings(), ExpectedSet(*champion)); }, Deadline(false));
      Command("phase InProgress");
      InGame(champion);
      return;
    }

    Command("phase Lobby");
    if (mode_ == "aram" || mode_ == "mayhem") {
      const Champion& a = AnyChampion();
      const Champion& b = AnyChampion();
      const Champion& c = AnyChampion();
      Command("champ-select cards " + std::to_string(a.id) + " " + std::to_string(b.id) + " " +
              std::to_string(c.id));
      champion = Chance(0.5) ? &a : &c;
      Command("card " + std::to_string(champion->id));
      Step(std::string("card taken: ") + champion->name);
    } else {
      Command("champ-select draft");
      for (int hovers = Pick({2, 3, 1}); hovers > 0; --hovers) {
        Command("hover " + std::to_string(AnyChampion().id));
        Fault("hover");
      }
      champion = &AnyChampion();
      Command("lock-in " + std::to_string(champion->id));
      Step(std::string("locked in ") + champion->name);
    }
    WaitFor([&] { return Holds(record_->settings(), ExpectedSet(*champion)); }, Deadline(false));
    if (Chance(0.15)) {
      champion = &AnyChampion();
      Command("swap " + std::to_string(champion->id));
      Fault("trade");
      Step(std::string("traded for ") + champion->name);
      WaitFor([&] { return Holds(record_->settings(), ExpectedSet(*champion)); }, Deadline(false));
    }
    if (Chance(0.12)) {
      // Orvik may be closed before the dodge and started after it.
      const bool down = Chance(0.2) && KillOrvik(/*start_now=*/false);
      Command(Chance(0.5) ? "dodge" : "dodge requeue");
      Step("dodged");
      if (down) RestartOrvik();
      Ending("dodge", /*in_game=*/false);
      Command("phase None");
      return;
    }
    Command("game " + std::to_string(champion->id));
    InGame(champion);
  }

  void InGame(const Champion* champion) {
    // The start.
    record_->Poll();
    if (champion != nullptr) {
      const Json expected = ExpectedSet(*champion);
      if (!WaitFor([&] { return Holds(record_->settings(), expected); }, Deadline(false))) {
        Violation("start", std::string("the client does not hold ") + champion->name +
                               "'s set (or the default) as the game starts");
      }
      // Orvik's apply at the start is over (written, found in place, or
      // found written by an earlier run): a rebind made before its PATCH
      // would be overwritten, which no player can do within the
      // milliseconds it takes. From then on no PATCH may change the
      // client's settings while the game runs (one that writes what the
      // client holds, as "already in place" does, changes nothing).
      const bool over =
          orvik_
              ->WaitForLineFrom(
                  Stream::kStderr, game_log_from_,
                  [](const std::string& line) {
                    return line.find("Successfully patched game settings") != std::string::npos ||
                           line.find("Game settings already in place") != std::string::npos ||
                           line.find("whose settings went in at its start") != std::string::npos;
                  },
                  Deadline(false))
              .has_value();
      // Without the line (orvik started again meanwhile): once a read of
      // the settings followed the last PATCH.
      if (over || WaitFor([&] { return record_->read_after_patch() == record_->patches(); },
                          Deadline(false))) {
        confirmed_patches_ = record_->changing_patches();
      }
      Step(std::string("game of ") + champion->name + " running");
    } else {
      // Nothing to apply: any change is one too many.
      confirmed_patches_ = record_->changing_patches();
    }

    // What happens while it runs.
    bool orvik_down = false;
    for (int events = Pick({3, 4, 2, 1}); events > 0 && !aborted_; --events) {
      switch (Pick({30, 10, 14, 6, 10, 8, 8, 6})) {
        case 0:
          if (champion == nullptr) break;
          Rebind();
          break;
        case 1:
          Command("phase Reconnect");
          Command("phase InProgress");
          Fault("reconnect");
          Step("reconnected");
          break;
        case 2:
          FailedRead();
          break;
        case 3:
          Command("read-delay 300");
          Fault("slow reads");
          slow_ = true;
          break;
        case 4:
          Command("stream drop");
          Fault("stream drop");
          Step("stream dropped");
          break;
        case 5:
          StreamRefusal();
          break;
        case 6:
          ClientRestart(/*watched=*/!orvik_down);
          break;
        case 7:
          if (!orvik_down) orvik_down = KillOrvik(/*start_now=*/Chance(0.5));
          break;
      }
    }
    if (slow_) {
      Command("read-delay 0");
      slow_ = false;
    }

    // The end.
    // A game watched is no game of the player's to remake.
    const bool remake = Chance(0.12) && mode_ != "spectate";
    Command(remake ? "remake 0" : "end 0");
    confirmed_patches_.reset();
    Step(remake ? "remade" : "game over");
    if (orvik_down) RestartOrvik();
    Ending(champion == nullptr ? "game without champion"
           : remake            ? "remake"
                               : "game",
           /*in_game=*/true);
    if (champion != nullptr) ReportAndKeep(*champion);
  }

  void Rebind() {
    const std::string key = kChangeKeys[random_() % std::size(kChangeKeys)];
    const std::string value = "[F" + std::to_string(1 + random_() % 12) + "]";
    record_->Poll();
    const Json held = record_->settings().value("GameEvents", Json::object()).value(key, Json());
    Command("rebind GameEvents " + key + " " + value);
    // A key bound to what the game started with (a set kept earlier may
    // hold it) is no change to report.
    const Json& started = rebound_from_.try_emplace(key, held).first->second;
    if (started == Json(value)) {
      rebinds_.erase(key);
    } else {
      rebinds_[key] = value;
    }
    player_changed_ = !rebinds_.empty();
    Fault("rebind");
    Step("rebound " + key + " to " + value);
  }

  // A failed read of the gameflow session: the stream is dropped so that
  // orvik reads the session again at once (with the stream up it reads it
  // only once a minute), and the read fails.
  void FailedRead() {
    static const char* const kKinds[] = {"500", "garbage", "close", "stall"};
    const int kind = Pick({4, 4, 3, flags_.stalls ? 1.0 : 0.0});
    record_->Poll();
    const int64_t before = record_->faults_taken();
    Command(std::string("read-fault 1 ") + kKinds[kind]);
    Command("stream drop");
    Fault(std::string("failed read (") + kKinds[kind] + ")");
    const bool taken = WaitFor([&] { return record_->faults_taken() > before; },
                               std::chrono::milliseconds(flags_.stalls ? 50000 : 15000));
    if (!taken) Command("read-fault 0 500");
    // The failed read ends orvik's pass; the next one starts after the
    // wait between failing passes, which only a pass watching for a minute
    // resets. Games last longer than that wait; this compressed one waits
    // for orvik to look again, as for a client restart.
    std::string error;
    if (taken && !WaitWatching(90s, &error)) {
      Violation("driver", "after a failed read: " + error);
    }
    Step(std::string("failed read ") + kKinds[kind] + (taken ? "" : " (not asked for)"));
  }

  void StreamRefusal() {
    Command("stream refuse");
    Command("stream drop");
    Fault("stream refusal");
    record_->Poll();
    const int64_t before = record_->session_reads();
    // Orvik polls instead: wait for one poll, then let the stream back.
    WaitFor([&] { return record_->session_reads() > before; }, 15s);
    Command("stream accept");
    Step("stream refused, polled");
  }

  // `watched`: orvik runs (else it finds the new client once started).
  void ClientRestart(bool watched) {
    record_->Poll();
    Command("restart");
    Fault("client restart");
    std::string error;
    // The new client is found by its command line; orvik's wait between
    // failing passes can grow to a minute.
    if (watched && !WaitWatching(90s, &error)) {
      Violation("driver", "after a client restart: " + error);
    }
    Step("client restarted");
  }

  // Kills orvik with SIGKILL; starts it again at once or after the game.
  // True when it stays down.
  bool KillOrvik(bool start_now) {
    EndProcessMeasure();
    orvik_->Signal(SIGKILL);
    orvik_->Wait(10s);
    Fault(start_now ? "orvik killed, started again" : "orvik killed until the end");
    Step("orvik killed");
    if (!start_now) return true;
    RestartOrvik();
    return false;
  }

  void RestartOrvik() {
    std::string error;
    if (!StartOrvikProcess(&error)) {
      Violation("driver", error);
      aborted_ = true;
    }
    Step("orvik started again");
  }

  // After an ending: the default back in time, unless the player changed
  // the settings by hand meanwhile.
  void Ending(const std::string& kind, bool in_game) {
    ++counts_.endings[kind];
    const Json defaults = ReadSet("default").value_or(Json::object());
    const auto began = Clock::now();
    record_->Poll();
    const int64_t patches_at_end = record_->patches();
    const auto limit = Deadline(in_game);
    const bool restored = WaitFor([&] { return Holds(record_->settings(), defaults); }, limit);
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
    restored_ = restored;
    if (restored) {
      counts_.max_restore_ms = std::max(counts_.max_restore_ms, took);
      left_to_player_at_ = -1;
    } else if (record_->patches() == patches_at_end &&
               (player_changed_ || record_->patches() == left_to_player_at_ ||
                !IsChampionsMark(record_->settings()[kMarkerSection].value(kMarkerKey, "")))) {
      // The player's settings stay: changed in the game; or left so by an
      // earlier ending (changed while orvik was away) and nothing written
      // since; or the player's own (no champion's set) after a game that
      // wrote nothing.
      left_to_player_at_ = record_->patches();
    } else {
      Violation("ending", "after the " + kind + " the client does not hold the default within " +
                              std::to_string(limit.count()) + " ms (marker " +
                              record_->settings()[kMarkerSection][kMarkerKey].dump() + ")");
    }
    Step("ended (" + kind + ")" +
         (restored ? ", default back in " + std::to_string(took) + " ms" : ""));
    AwaitOrviksEnd(limit);
  }

  // Paces the run as a client does: the next champion select comes tens of
  // seconds after an ending, never before orvik's next look. When the
  // client already held the default, the ending above did not wait for
  // orvik; a lock-in made before orvik has seen the end would be measured
  // against a poll of the game (10 s) instead of champion select's (1 s).
  // A run that had nothing to end (killed before it wrote) logs no line:
  // then this waits `limit` and goes on.
  void AwaitOrviksEnd(std::chrono::milliseconds limit) {
    orvik_->WaitForLineFrom(
        Stream::kStderr, game_log_from_,
        [](const std::string& line) {
          return line.find("Game finished") != std::string::npos ||
                 line.find("Champion select ended without a game") != std::string::npos ||
                 line.find("ended while Orvik was not running") != std::string::npos;
        },
        limit);
  }

  void ReportAndKeep(const Champion& champion) {
    // During the game, or while orvik was not running (killed mid-game).
    const std::string tail = std::string(" with ") + champion.name + ". Type \"/keep\"";
    auto isHeading = [&](const std::string& line) {
      return line.starts_with("Settings changed ") && line.find(tail) != std::string::npos;
    };
    auto reported = [&](size_t from) {
      return orvik_->WaitForLineFrom(Stream::kStdout, from, isHeading,
                                     std::chrono::milliseconds(0));
    };
    if (rebinds_.empty()) {
      report_from_ = orvik_->LineCount(Stream::kStdout);
      return;
    }
    const auto limit = std::chrono::milliseconds(4000 + flags_.margin_ms);
    std::optional<size_t> at =
        orvik_->WaitForLineFrom(Stream::kStdout, report_from_, isHeading, limit);
    if (!at) {
      Violation("report", std::string("the rebinds of the game with ") + champion.name +
                              " were not reported");
      report_from_ = orvik_->LineCount(Stream::kStdout);
      return;
    }
    const std::optional<Json> before = ReadSet(champion.file);
    const size_t typed = orvik_->LineCount(Stream::kStdout);
    orvik_->WriteLine("/keep");
    if (!WaitForOutput(*orvik_, typed, kConsolePrompt, 20s)) {
      Violation("report", "no answer to /keep");
    }
    std::optional<Json> kept = ReadSet(champion.file);
    for (const auto& [key, value] : rebinds_) {
      if (!kept || !kept->is_object() || (*kept)[kMarkerSection].value(key, "") != value) {
        Violation("report",
                  std::string("/keep did not save the rebind of ") + key + " for " + champion.name);
        break;
      }
    }
    if (before && before->is_object() && kept != before) CheckHistory(champion.file, *before);
    if (reported(*at + 1)) {
      Violation("report", std::string("the game with ") + champion.name + " was reported twice");
    }
    report_from_ = orvik_->LineCount(Stream::kStdout);
    Step("reported and kept");
  }

  // The newest generation of `name` holds what it held before.
  void CheckHistory(const std::string& name, const Json& before) {
    const std::string prefix = name + ".json.";
    int newest = -1;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/history", ec)) {
      const std::string file = entry.path().filename().string();
      if (!file.starts_with(prefix)) continue;
      const std::string n = file.substr(prefix.size());
      if (!n.empty() && std::all_of(n.begin(), n.end(), ::isdigit)) {
        newest = std::max(newest, std::stoi(n));
      }
    }
    if (newest < 0) {
      Violation("files", "no history kept of " + name + ".json when it was overwritten");
      return;
    }
    Json kept =
        Json::parse(testutil::ReadFile(folder_ + "/history/" + prefix + std::to_string(newest)),
                    nullptr, false);
    if (kept != before) Violation("files", "the history of " + name + ".json lost the set before");
  }

  // ---- between games -------------------------------------------------------

  void BetweenGames() {
    if (aborted_) return;
    // Nothing moved the client away from the default since the ending.
    record_->Poll();
    const Json defaults = ReadSet("default").value_or(Json::object());
    if (restored_ && !Holds(record_->settings(), defaults)) {
      Violation("ending", "the client left the default after the ending (marker " +
                              record_->settings()[kMarkerSection][kMarkerKey].dump() + ")");
    }
    CheckFiles();
    Measure();
    if (Chance(0.15)) {
      const std::string key = kChangeKeys[random_() % std::size(kChangeKeys)];
      Command("set GameEvents " + key + " [h" + std::to_string(random_() % 9) + "]");
      Fault("hand change");
      Step("hand change " + key);
    }
    if (Chance(0.05)) KillOrvik(/*start_now=*/true);
  }

  void CheckFiles() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string file = entry.path().filename().string();
      if (!file.ends_with(".json")) continue;
      const std::string name = file.substr(0, file.size() - 5);
      std::optional<Json> set = ReadSet(name);
      if (!set || !set->is_object()) continue;
      const std::string mark = (*set)[kMarkerSection].value(kMarkerKey, "");
      if (name == "default" && mark != kDefaultMark) {
        Violation("files", "default.json holds the set marked " + mark);
      }
      for (const Champion& c : kPool) {
        if (c.mark != nullptr && mark == c.mark && name != c.file) {
          Violation("files", file + " holds " + c.name + "'s set");
        }
      }
    }
  }

  // VmHWM and descriptors of the running orvik, after a warm-up of three
  // games, measured while its event stream is up (a stream being reopened
  // holds a descriptor more).
  void Measure() {
    if (!flags_.memory || ++warm_games_ < 3 || !record_->stream_up()) return;
    const long hwm = StatusKb(orvik_->pid(), "VmHWM");
    // Two looks a moment apart: a file being written (a journal's or a
    // set's temporary file) is open for milliseconds and is no leak.
    auto fds = Descriptors(orvik_->pid());
    std::this_thread::sleep_for(200ms);
    const auto again = Descriptors(orvik_->pid());
    if (hwm < 0 || !fds || !again) return;
    std::multiset<std::string> both;
    std::set_intersection(fds->begin(), fds->end(), again->begin(), again->end(),
                          std::inserter(both, both.begin()));
    fds = std::move(both);
    if (baseline_hwm_ < 0) {
      baseline_hwm_ = hwm;
      baseline_fds_ = *fds;
    }
    last_hwm_ = hwm;
    last_fds_ = std::move(*fds);
  }

  // The growth of the orvik process about to end, or of the last one.
  void EndProcessMeasure() {
    if (baseline_hwm_ < 0) return;
    const long hwm_growth = last_hwm_ - baseline_hwm_;
    const long fd_growth = CountIf(last_fds_, false) - CountIf(baseline_fds_, false);
    counts_.hwm_growth_kb = std::max(counts_.hwm_growth_kb, hwm_growth);
    counts_.fd_growth = std::max(counts_.fd_growth, fd_growth);
    if (hwm_growth >= 1024) {
      Violation("memory", "VmHWM grew by " + std::to_string(hwm_growth) + " kB");
    }
    if (fd_growth > 0) {
      Violation("memory", "open descriptors grew by " + std::to_string(fd_growth) + " (" +
                              DescriptorChange(baseline_fds_, last_fds_) + ")");
    }
    const long socket_growth = CountIf(last_fds_, true) - CountIf(baseline_fds_, true);
    counts_.socket_growth = std::max(counts_.socket_growth, socket_growth);
    if (socket_growth > kPooledConnections) {
      Violation("memory", "open sockets grew by " + std::to_string(socket_growth));
    }
    baseline_hwm_ = -1;
  }

  void PrintSummary(double seconds) {
    auto list = [](const std::map<std::string, int>& counts) {
      std::string text;
      int total = 0;
      for (const auto& [what, n] : counts) {
        text += (text.empty() ? "" : ", ") + what + " " + std::to_string(n);
        total += n;
      }
      return std::to_string(total) + (text.empty() ? "" : " (" + text + ")");
    };
    std::printf(
        "soak: seed %llu, %d games in %.1f s; endings %s; faults %s; orvik started %d times; "
        "slowest default back %ld ms; VmHWM growth %ld kB, descriptor growth %ld (sockets %ld, "
        "pooled up to %ld); invariant violations %s\n",
        static_cast<unsigned long long>(flags_.seed), counts_.games, seconds,
        list(counts_.endings).c_str(), list(counts_.faults).c_str(), orvik_starts_,
        counts_.max_restore_ms, counts_.hwm_growth_kb, counts_.fd_growth, counts_.socket_growth,
        kPooledConnections, list(counts_.violations).c_str());
    std::fflush(stdout);
  }

  const Flags flags_;
  std::mt19937_64 random_;
  Counts counts_;
  std::unique_ptr<testutil::TempDir> home_;
  std::string folder_;
  std::string record_path_;
  Json fixture_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<Record> record_;
  std::unique_ptr<Process> orvik_;
  int orvik_starts_ = 0;
  bool aborted_ = false;

  int game_ = 0;
  std::string mode_;
  bool player_changed_ = false;
  bool slow_ = false;
  bool restored_ = false;
  // The PATCH count when an ending last left the player's settings in the
  // client (-1: none since the default went back).
  int64_t left_to_player_at_ = -1;
  std::map<std::string, std::string> rebinds_;
  std::map<std::string, Json> rebound_from_;  // each rebound key's value before
  std::optional<int64_t> confirmed_patches_;
  size_t report_from_ = 0;
  size_t game_log_from_ = 0;

  int warm_games_ = 0;
  long baseline_hwm_ = -1, last_hwm_ = -1;
  std::multiset<std::string> baseline_fds_, last_fds_;
};

int Main(int argc, char** argv) {
  Flags flags;
  if (const char* binary = std::getenv("ORVIK_SOAK_BINARY"); binary && *binary) {
    flags.orvik = binary;
  } else if (HaveOrvik()) {
    flags.orvik = OrvikBinary();
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& name) -> std::optional<std::string> {
      if (arg.starts_with(name + "=")) return arg.substr(name.size() + 1);
      if (arg == name && i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (arg == "--verbose") {
      flags.verbose = true;
    } else if (arg == "--stalls") {
      flags.stalls = true;
    } else if (arg == "--no-memory") {
      flags.memory = false;
    } else if (auto games = value("--games")) {
      flags.games = std::atoi(games->c_str());
    } else if (auto seed = value("--seed")) {
      flags.seed = std::strtoull(seed->c_str(), nullptr, 10);
    } else if (auto orvik = value("--orvik")) {
      flags.orvik = *orvik;
    } else if (auto margin = value("--margin-ms")) {
      flags.margin_ms = std::atoi(margin->c_str());
    } else {
      std::fprintf(stderr,
                   "usage: e2e_soak [--games N] [--seed S] [--verbose] [--orvik=PATH] "
                   "[--margin-ms=M] [--stalls] [--no-memory]\n");
      return 2;
    }
  }
  if (flags.orvik.empty()) {
    std::fprintf(stderr, "soak: no orvik program (build it, or give --orvik=PATH)\n");
    return 2;
  }
  return Soak(flags).Run();
}

}  // namespace
}  // namespace orvik::e2e

int main(int argc, char** argv) { return orvik::e2e::Main(argc, argv); }
