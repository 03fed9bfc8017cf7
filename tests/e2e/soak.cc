// The chaos run: orvik against the simulated client for many champion
// selects and games, with a seeded random mix of what players and clients
// do (lock-ins, hovers, trades, champion cards, dodges, remakes, Reconnect,
// in-game rebinds, hand changes between games and while orvik is away) and
// of faults (failed and slow reads, stream drops and refusals, client
// restarts mid-game, orvik killed and started again, also right after each
// of its steps at lock-in and at the game's end; settings PATCHes that go in
// unanswered, read-backs that fail, slow and failing account saves; a
// champion's set file damaged before its lock-in and mended after its
// start; a champion the static data lacks, locked in or launched; the
// default's put-back at a game's end refused a few times, or until the next
// champion select begins). Time is
// compressed: the simulator moves on as soon as what it waits for shows in
// its record or in orvik's output, never after a fixed pause.
//
// After each step the run feeds what it saw to the invariant checker
// (soak_checker.h, which lists the invariants): the simulator's record, the
// client's settings at each start and ending, orvik's report headings, the
// settings folder, looks at orvik's memory and descriptors.
//
// Usage: e2e_soak [--games N] [--seed S] [--verbose] [--orvik=PATH]
//                 [--margin-ms=M] [--stalls] [--no-memory]
// --margin-ms widens the time an ending may take (a loaded machine);
// --stalls adds reads that hang for tens of seconds; --no-memory leaves the
// memory invariant out (for sanitized builds). Prints one line per step
// with --verbose, then one summary line; exits 0 only when no invariant was
// violated. ORVIK_SOAK_KEEP=DIR copies the run's folder (the simulator's
// record, orvik's settings folder) to DIR at the end, to tell why.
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
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/orvik.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sim_process.h"
#include "tests/e2e/soak_checker.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using soak::Champion;
using soak::Checker;
using soak::Holds;
using soak::Json;
using soak::kChangeKeys;
using soak::kDefaultMark;
using soak::kMarkerKey;
using soak::kMarkerSection;
using soak::kPool;
using soak::kUnknownChampion;
using soak::MarkOf;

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

// Counts for the summary line (the violations are the checker's).
struct Counts {
  int games = 0;
  std::map<std::string, int> endings;
  std::map<std::string, int> faults;
  long max_restore_ms = 0;
};

// Reads the simulator's record as it grows and feeds its lines to the
// checker.
class RecordReader {
 public:
  explicit RecordReader(std::string path) : path_(std::move(path)) {}

  void Poll(Checker& checker) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end; (end = chunk.find('\n', start)) != std::string::npos; start = end + 1) {
      checker.TakeRecordLine(Json::parse(chunk.substr(start, end - start), nullptr, false));
    }
    offset_ += start;
  }

 private:
  std::string path_;
  size_t offset_ = 0;
};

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

bool IsReportHeading(const std::string& line) { return line.starts_with("Settings changed "); }

// Where a kill lands around one of orvik's steps; orvik offers the run no
// hook, so each is seen from outside: in the record (a PATCH, a read, a
// save) or in orvik's log, or after a random moment.
enum class KillPoint {
  kNone,
  kAfterPatch,     // its PATCH came in (before its read-back and save)
  kAfterReadBack,  // a read of the settings came in
  kAfterSave,      // the account save came in
  kAfterLogLine,   // the step's line is in the log
  kRandom,         // 0 to 300 ms after the step began
};
const char* KillPointName(KillPoint point) {
  switch (point) {
    case KillPoint::kNone:
      return "none";
    case KillPoint::kAfterPatch:
      return "after its PATCH";
    case KillPoint::kAfterReadBack:
      return "after a read of the settings";
    case KillPoint::kAfterSave:
      return "after its save";
    case KillPoint::kAfterLogLine:
      return "after its log line";
    case KillPoint::kRandom:
      return "at a random moment";
  }
  return "?";
}

// The default's put-back at a game's end, refused by the client.
struct RefusedPutBack {
  int wanted = 0;                 // refusals to let come before the client takes one
  bool into_next_select = false;  // refused on until the next select
  int64_t before = 0;             // refused PATCHes in the record before
  int seen = 0;                   // refusals the record showed
};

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
    // The last game's report was due before its default went back, which
    // the ending waited for.
    CloseReportWindow();
    EndProcessMeasure();
    if (flags_.memory) checker_->RunEnded(counts_.games);
    if (const char* keep = std::getenv("ORVIK_SOAK_KEEP")) {
      std::filesystem::copy(home_->path(), keep, std::filesystem::copy_options::recursive);
    }
    Flush();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    PrintSummary(seconds);
    int violations = 0;
    for (const auto& [what, n] : checker_->counts()) violations += n;
    return violations == 0 && !aborted_ ? 0 : 1;
  }

 private:
  // ---- set-up -------------------------------------------------------------

  bool Setup(std::string* error) {
    home_ = std::make_unique<testutil::TempDir>("orvik-soak");
    folder_ = home_->Join("Documents/OrvikData");
    std::filesystem::create_directories(folder_);
    fixture_ = Json::parse(testutil::ReadFile(TestdataDir() + "/lcu/input-settings.json"));
    checker_ = std::make_unique<Checker>(fixture_);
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
    reader_ = std::make_unique<RecordReader>(record_path_);
    return StartOrvikProcess(error);
  }

  void WriteSet(const std::string& name, const Json& set) {
    testutil::WriteFile(folder_ + "/" + name + ".json", set.dump());
    checker_->ExpectSet(name, set);
  }

  std::optional<Json> ReadSet(const std::string& name) {
    const std::string path = folder_ + "/" + name + ".json";
    if (!std::filesystem::exists(path)) return std::nullopt;
    Json set = Json::parse(testutil::ReadFile(path), nullptr, false);
    if (set.is_discarded() || !set.is_object()) return Json();
    return set;
  }

  // The set a game of `c` should start with: its own when it decodes, else
  // the default (also for a champion the catalogue lacks, which has no file).
  Json ExpectedSet(const Champion& c) {
    std::optional<Json> own = *c.file != '\0' ? ReadSet(c.file) : std::nullopt;
    if (own && own->is_object()) return *own;
    return ReadSet("default").value_or(Json::object());
  }

  // ---- a damaged set --------------------------------------------------------

  // A champion whose file holds its own set (marked as its own, so that a
  // start with the default tells from one with it), or null.
  const Champion* DamageableChampion() {
    std::vector<const Champion*> found;
    for (const Champion& c : kPool) {
      if (c.mark != nullptr && MarkOf(ReadSet(c.file).value_or(Json())) == c.mark) {
        found.push_back(&c);
      }
    }
    if (found.empty()) return nullptr;
    return found[random_() % found.size()];
  }

  // Cuts `c`'s file short, so that it does not decode; MendSet writes its
  // good text back.
  void DamageSet(const Champion& c) {
    const std::string path = folder_ + "/" + c.file + ".json";
    const std::string good = testutil::ReadFile(path);
    testutil::WriteFile(path, good.substr(0, good.size() / 2));
    damaged_ = Damaged{&c, good};
    Fault("damaged set");
    Step(std::string("set of ") + c.name + " damaged");
  }

  // The file's good text back: later games use the set again, and the
  // files invariant expects it as it was saved.
  void MendSet() {
    if (!damaged_) return;
    testutil::WriteFile(folder_ + "/" + damaged_->champion->file + ".json", damaged_->good);
    damaged_.reset();
    Step("damaged set mended");
  }

  // A champion other than `other` with a set of its own as saved at first.
  const Champion& ChampionWithSetOtherThan(const Champion& other) {
    std::vector<const Champion*> found;
    for (const Champion& c : kPool) {
      if (c.mark != nullptr && &c != &other) found.push_back(&c);
    }
    return *found[random_() % found.size()];
  }

  // Why a game of `c` has no usable set of its own, or null when it has.
  const char* NoUsableSet(const Champion& c) const {
    if (&c == &kUnknownChampion) return "the catalogue lacks it";
    if (damaged_ && damaged_->champion == &c) return "its set's file is damaged";
    return nullptr;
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
    PollRecord();
    const int64_t reads_before = checker_->session_reads();
    if (orvik_) NextLifeOfReportWindow();
    orvik_ = Process::Start(options, error);
    if (!orvik_) return false;
    ++orvik_starts_;
    checker_->ProcessStarted();
    // A new process: its output starts afresh.
    game_log_from_ = 0;
    window_from_ = 0;
    warm_games_ = 0;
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
    PollRecord();
    if (!before) before = checker_->session_reads();
    if (!WaitFor([&] { return checker_->session_reads() > *before; }, limit)) {
      *error = "orvik does not look at the client:\n" + orvik_->Tail();
      return false;
    }
    return true;
  }

  // ---- waiting and checking ------------------------------------------------

  void PollRecord() {
    reader_->Poll(*checker_);
    Flush();
  }

  // Polls the record until `done` or `limit` passes; the record is read
  // every few milliseconds, so the wait ends as soon as the thing shows.
  template <typename Done>
  bool WaitFor(Done done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      PollRecord();
      if (done()) return true;
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }

  void Violation(const std::string& invariant, const std::string& detail) {
    checker_->Add(invariant, detail);
    Flush();
  }

  // Prints the violations the checker found since the last call.
  void Flush() {
    for (const soak::Violation& v : checker_->TakeViolations()) {
      std::printf("VIOLATION %s: game %d (%s): %s\n", v.invariant.c_str(), game_, mode_.c_str(),
                  v.detail.c_str());
      if (flags_.verbose && orvik_) {
        // The last lines of orvik's log and console, to tell why.
        constexpr size_t kTail = 8;
        for (Stream stream : {Stream::kStderr, Stream::kStdout}) {
          const std::vector<std::string> lines = orvik_->Lines(stream);
          for (size_t i = lines.size() > kTail ? lines.size() - kTail : 0; i < lines.size(); ++i) {
            std::printf("  orvik%s| %s\n", stream == Stream::kStderr ? " log" : "",
                        lines[i].c_str());
          }
        }
      }
      std::fflush(stdout);
    }
  }

  void Step(const std::string& what) {
    if (!flags_.verbose) return;
    PollRecord();
    std::printf("game %d %s: %s (patches %lld, stream %s)\n", game_, mode_.c_str(), what.c_str(),
                static_cast<long long>(checker_->patches()), checker_->stream_up() ? "up" : "down");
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

  // ---- one champion select and game ----------------------------------------

  int Pick(std::initializer_list<double> weights) {
    std::discrete_distribution<int> d(weights);
    return d(random_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random_); }
  const Champion& AnyChampion() {
    return kPool[std::uniform_int_distribution<size_t>(0, std::size(kPool) - 1)(random_)];
  }

  std::chrono::milliseconds Deadline(bool in_game) const {
    const int poll = checker_->stream_up() ? 2000 : (in_game ? 10000 : 1000);
    return std::chrono::milliseconds(poll + flags_.margin_ms);
  }

  // Whether orvik may be killed now: a process is looked at twice before it
  // dies, when the one before it died unmeasured.
  bool MayKill() const { return !orvik_down_ && !(flags_.memory && checker_->MustMeasure()); }

  void Episode(int game) {
    game_ = game;
    ++counts_.games;
    static const char* const kModes[] = {"draft", "aram",     "mayhem", "arena",   "swiftplay",
                                         "tft",   "spectate", "custom", "practice"};
    mode_ = kModes[Pick({30, 18, 8, 8, 10, 6, 5, 6, 9})];
    // A put-back still refused: a champion select with a lock-in is to end
    // its retries.
    const bool outlived = checker_->put_back_outlives();
    if (outlived) mode_ = "draft";
    Command("mode " + mode_);
    // Orvik's log of this game starts here.
    game_log_from_ = orvik_->LineCount(Stream::kStderr);
    PollRecord();
    checker_->EpisodeBegins();
    episode_changes_from_ = checker_->changing_patches();
    rebound_watched_ = false;
    changed_away_ = false;
    rebinds_.clear();
    rebound_from_.clear();
    SaveFaults();
    held_before_.reset();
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
      if (Chance(0.12)) {
        champion = &kUnknownChampion;
        Fault("champion missing from the catalogue");
      }
      Command("phase Lobby");
      Command("phase Matchmaking");
      const StepFaults faults = ArmStepFaults();
      Command("game-start " + std::to_string(champion->id));
      Step(std::string("launching with ") + champion->name);
      EndStepFaults(faults, "launch");
      WaitFor([&] { return Holds(checker_->settings(), ExpectedSet(*champion)); }, Deadline(false));
      const StepFaults start = ArmStepFaults();
      Command("phase InProgress");
      EndStepFaults(start, "start");
      InGame(champion);
      return;
    }

    Command("phase Lobby");
    const Champion* traded_to = nullptr;
    if (outlived) BeginSelectOverRefusedPutBack();
    const StepFaults faults = ArmStepFaults();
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
      if (!outlived) Command("champ-select draft");
      for (int hovers = Pick({2, 3, 1}); hovers > 0; --hovers) {
        Command("hover " + std::to_string(AnyChampion().id));
        Fault("hover");
      }
      champion = &AnyChampion();
      // A champion without a usable set, locked in, or reached by a trade
      // from a champion with a set of its own (whose keys must not stay).
      const Champion* unusable = nullptr;
      switch (Pick({79, 12, 9})) {
        case 1:
          if (const Champion* c = DamageableChampion(); c != nullptr && !outlived) {
            DamageSet(*c);
            unusable = c;
          }
          break;
        case 2:
          if (outlived) break;
          unusable = &kUnknownChampion;
          Fault("champion missing from the catalogue");
          break;
      }
      if (unusable != nullptr && Chance(0.5)) {
        champion = unusable;
      } else if (unusable != nullptr) {
        traded_to = unusable;
        champion = &ChampionWithSetOtherThan(*unusable);
      }
      // The select that ends a refused put-back locks in a champion with a
      // set of its own: a default written then is the put-back's.
      if (outlived) {
        if (const Champion* c = DamageableChampion(); c != nullptr) champion = c;
        // None left: only the moments before the lock-in tell.
        if (MarkOf(ExpectedSet(*champion)) == kDefaultMark) checker_->SelectSettled();
      }
      Command("lock-in " + std::to_string(champion->id));
      Step(std::string("locked in ") + champion->name);
    }
    EndStepFaults(faults, "lock-in");
    WaitFor([&] { return Holds(checker_->settings(), ExpectedSet(*champion)); }, Deadline(false));
    if (outlived) checker_->SelectSettled();
    if (traded_to != nullptr) {
      held_before_ = ExpectedSet(*champion);
      champion = traded_to;
      Command("swap " + std::to_string(champion->id));
      Fault("trade to a champion without a usable set");
      Step(std::string("traded for ") + champion->name);
      WaitFor([&] { return Holds(checker_->settings(), ExpectedSet(*champion)); }, Deadline(false));
    } else if (Chance(0.15)) {
      held_before_ = ExpectedSet(*champion);
      champion = &AnyChampion();
      Command("swap " + std::to_string(champion->id));
      Fault("trade");
      Step(std::string("traded for ") + champion->name);
      WaitFor([&] { return Holds(checker_->settings(), ExpectedSet(*champion)); }, Deadline(false));
    }
    if (Chance(0.12)) {
      // Orvik may be closed before the dodge and started after it.
      const bool down = Chance(0.2) && MayKill() && KillOrvik(/*start_now=*/false);
      Command(Chance(0.5) ? "dodge" : "dodge requeue");
      Step("dodged");
      if (down) RestartOrvik();
      Ending("dodge", /*in_game=*/false, /*missed_end=*/down);
      MendSet();
      ClearFaults();
      Command("phase None");
      return;
    }
    const StepFaults start = ArmStepFaults();
    Command("game " + std::to_string(champion->id));
    EndStepFaults(start, "start");
    InGame(champion);
  }

  // ---- faults of the settings requests and kills at step boundaries --------

  // A slow or failing account save for this episode.
  void SaveFaults() {
    switch (Pick({84, 8, 8})) {
      case 1:
        Command("save-delay " + std::to_string(500 + random_() % 2500));
        Fault("slow save");
        save_fault_ = true;
        break;
      case 2:
        Command("save-mode refuse");
        Fault("failing save");
        save_fault_ = true;
        break;
    }
  }

  // What was armed before one of orvik's steps (a lock-in, a launch, a
  // game's end), with the record's counts before it.
  struct StepFaults {
    bool lost_answer = false;
    KillPoint kill = KillPoint::kNone;
    int64_t patches = 0, settings_reads = 0, saves = 0;
    size_t log_from = 0;
  };

  // `patch_faults`: a PATCH unanswered and a kill may be armed (not while
  // the step's PATCHes are refused).
  StepFaults ArmStepFaults(bool patch_faults = true) {
    PollRecord();
    StepFaults f;
    f.patches = checker_->patches();
    f.settings_reads = checker_->settings_reads();
    f.saves = checker_->saves();
    f.log_from = orvik_->LineCount(Stream::kStderr);
    if (Chance(0.08) && patch_faults) {
      Command("patch-mode lost-answer");
      Fault("PATCH unanswered");
      f.lost_answer = true;
    }
    if (Chance(0.08)) {
      Command("settings-read-fault 1");
      Fault("read-back failed");
      read_fault_armed_ = true;
    }
    if (Chance(0.12) && MayKill() && patch_faults) {
      f.kill = static_cast<KillPoint>(1 + Pick({1, 1, 1, 1, 1}));
    }
    return f;
  }

  // After the step's trigger: lets PATCHes be answered again once one went
  // in unanswered, and kills orvik at the chosen boundary (then starts it
  // again at once).
  void EndStepFaults(const StepFaults& f, const char* step) {
    // Orvik sees the step within a poll (of the game, when the stream is
    // down).
    const auto limit = Deadline(/*in_game=*/true);
    if (f.lost_answer) {
      WaitFor([&] { return checker_->patches() > f.patches; }, limit);
      Command("patch-mode normal");
    }
    if (f.kill == KillPoint::kNone) return;
    const std::string which = step;
    // The line each step logs once its write is over (at the start, the
    // line before its write).
    const auto logged = [&](const std::string& line) {
      if (which == "end") return line.find("Default settings put back") != std::string::npos;
      if (which == "start") {
        return line.find("Successfully patched game settings") != std::string::npos ||
               line.find("Champion settings applied") != std::string::npos ||
               line.find("No champion-specific settings") != std::string::npos;
      }
      return line.find("Applied ") != std::string::npos;
    };
    switch (f.kill) {
      case KillPoint::kAfterPatch:
        WaitFor([&] { return checker_->patches() > f.patches; }, limit);
        break;
      case KillPoint::kAfterReadBack:
        WaitFor([&] { return checker_->settings_reads() > f.settings_reads; }, limit);
        break;
      case KillPoint::kAfterSave:
        WaitFor([&] { return checker_->saves() > f.saves; }, limit);
        break;
      case KillPoint::kAfterLogLine:
        orvik_->WaitForLineFrom(Stream::kStderr, f.log_from, logged, limit);
        break;
      case KillPoint::kRandom:
        std::this_thread::sleep_for(std::chrono::milliseconds(random_() % 300));
        break;
      case KillPoint::kNone:
        break;
    }
    Fault(std::string("orvik killed at the ") + step + ", " + KillPointName(f.kill));
    KillOrvik(/*start_now=*/true);
    // No read of the settings since the game's end came in: the killed
    // process cannot have recorded what the game left. The count is taken
    // once the process is gone, before the next one starts.
    // Nor when its journal does not hold that read yet (killed between the
    // read and its record).
    killed_before_end_read_ =
        which == "end" && (settings_reads_at_kill_ == f.settings_reads || !end_recorded_at_kill_);
  }

  // Undoes the episode's faults that are still armed.
  void ClearFaults() {
    if (read_fault_armed_) Command("settings-read-fault 0");
    if (save_fault_) {
      Command("save-delay 0");
      Command("save-mode normal");
    }
    read_fault_armed_ = false;
    save_fault_ = false;
  }

  void InGame(const Champion* champion) {
    // The start.
    PollRecord();
    if (champion != nullptr) {
      const Json expected = ExpectedSet(*champion);
      // What the client held before this champion: the set of the one traded
      // from, or the last game's.
      const Json before = held_before_.value_or(started_set_);
      started_set_ = expected;
      WaitFor([&] { return Holds(checker_->settings(), expected); }, Deadline(false));
      if (const char* why = NoUsableSet(*champion)) {
        const Json own = damaged_ ? Json::parse(damaged_->good, nullptr, false) : Json();
        checker_->CheckDefaultStart(champion->name, why, expected, own, before);
      } else {
        checker_->CheckStart(champion->name, expected);
      }
      // Orvik's apply at the start is over (written and read back, found in
      // place, or found written by an earlier run), as its log says: a
      // rebind made before its PATCH would be overwritten, which no player
      // can do within the milliseconds it takes. From then on no PATCH may
      // change the client's settings while the game runs (one that writes
      // what the client holds again changes nothing). A failed apply is
      // tried again when the game is looked at next, within a poll of the
      // game.
      const auto limit = std::chrono::milliseconds(10000 + flags_.margin_ms);
      const bool over =
          orvik_
              ->WaitForLineFrom(
                  Stream::kStderr, game_log_from_,
                  [](const std::string& line) {
                    return line.find("Successfully patched game settings") != std::string::npos ||
                           line.find("Game settings already in place") != std::string::npos ||
                           line.find("whose settings went in at its start") != std::string::npos ||
                           line.find("were in place") != std::string::npos;
                  },
                  limit)
              .has_value();
      if (over) {
        PollRecord();
        checker_->StartConfirmed();
      } else {
        checker_->StartNeverConfirmed(champion->name, static_cast<long>(limit.count()));
        Flush();
      }
      Step(std::string("game of ") + champion->name + " running");
      MendSet();
    } else {
      // Nothing to apply: any change is one too many.
      PollRecord();
      checker_->StartConfirmed();
    }
    // The last game's report window ends with this game's start.
    CloseReportWindow();
    OpenReportWindow(champion != nullptr ? champion->name : "no champion");

    // What happens while it runs.
    for (int events = Pick({3, 4, 2, 1}); events > 0 && !aborted_; --events) {
      switch (Pick({30, 10, 14, 6, 10, 8, 8, 6, 4})) {
        case 0:
          if (champion == nullptr) break;
          Rebind("rebind");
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
          ClientRestart(/*watched=*/!orvik_down_);
          break;
        case 7:
          if (MayKill()) orvik_down_ = KillOrvik(/*start_now=*/Chance(0.5));
          break;
        case 8:
          // A change in the client's settings screen while orvik is away.
          if (champion != nullptr && orvik_down_) Rebind("set");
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
    const bool missed_end = orvik_down_;
    // The default's put-back refused: only when there is one to make.
    PollRecord();
    const bool put_back_due =
        !Holds(checker_->settings(), ReadSet("default").value_or(Json::object()));
    RefusedPutBack refused;
    if (!missed_end && champion != nullptr && put_back_due && Chance(0.12)) {
      refused.wanted = 1 + static_cast<int>(random_() % 3);
      refused.into_next_select = Chance(0.3);
    }
    const StepFaults faults =
        missed_end ? StepFaults() : ArmStepFaults(/*patch_faults=*/refused.wanted == 0);
    if (refused.wanted > 0) {
      refused.before = checker_->refused_patches();
      Command("patch-mode refuse");
    }
    catalogue_reads_at_end_ = checker_->catalogue_reads();
    if (missed_end) {
      // The game is over before orvik runs again.
      Command(remake ? "remake 0" : "end 0");
    } else {
      // The end screen stays until orvik has seen it, as a player takes
      // tens of seconds to leave it: a session that is only gone may be a
      // client restarting.
      if (remake) Command("phase WaitingForStats");
      Command("phase EndOfGame");
    }
    Step(remake ? "remade" : "game over");
    window_.change_expected = !rebinds_.empty();
    if (missed_end) RestartOrvik();
    EndStepFaults(faults, "end");
    if (refused.wanted > 0) AwaitRefusals(refused);
    Ending(champion == nullptr ? "game without champion"
           : remake            ? "remake"
                               : "game",
           /*in_game=*/true, missed_end, refused);
    if (!missed_end) Command("phase None");
    ClearFaults();
    if (champion != nullptr) {
      AwaitCatalogueReread();
      ReportAndKeep(*champion);
    }
  }

  // ---- a refused put-back ----------------------------------------------------

  // Lets `r.wanted` put-backs be refused, then the next one go in, unless
  // they are to be refused on until the next champion select.
  void AwaitRefusals(RefusedPutBack& r) {
    // Orvik writes the default again about every 2 seconds.
    const auto limit = Deadline(/*in_game=*/true) + std::chrono::milliseconds(2500 * r.wanted);
    WaitFor([&] { return checker_->refused_patches() - r.before >= r.wanted; }, limit);
    r.seen = static_cast<int>(checker_->refused_patches() - r.before);
    Fault(r.into_next_select && r.seen > 0 ? "put-back refused until the next champion select"
                                           : "put-back refused, then taken");
    if (!r.into_next_select || r.seen == 0) {
      r.into_next_select = false;
      Command("patch-mode normal");
    }
    Step("put-back refused " + std::to_string(r.seen) + " times" +
         (r.into_next_select ? ", and on until the next champion select" : ""));
  }

  // The champion select after a game whose put-back is still refused: once
  // orvik says it gives the put-back up, the client takes PATCHes again.
  void BeginSelectOverRefusedPutBack() {
    const size_t from = orvik_->LineCount(Stream::kStderr);
    Command("champ-select draft");
    const auto limit = Deadline(/*in_game=*/true) + std::chrono::milliseconds(2500);
    const bool given_up =
        orvik_
            ->WaitForLineFrom(
                Stream::kStderr, from,
                [](const std::string& line) {
                  return line.find("The default settings did not go back after the game") !=
                         std::string::npos;
                },
                limit)
            .has_value();
    Command("patch-mode normal");
    PollRecord();
    checker_->PutBackOutlived(given_up, static_cast<long>(limit.count()));
    Flush();
    Step(given_up ? "put-back given up for the champion select" : "put-back not given up");
  }

  // ---- a champion the catalogue lacks ---------------------------------------

  // A pass whose log met a champion the catalogue lacks ends after its game
  // (its game has just ended), and the next pass reads the catalogue again;
  // then the run waits for that pass to look at the client, as after a
  // failed read.
  void AwaitCatalogueReread() {
    constexpr const char* kMet = "The champion catalogue does not know champion number";
    constexpr const char* kEnded =
        "Error in background thread: the champion catalogue does not know champion number";
    const std::vector<std::string> lines = orvik_->Lines(Stream::kStderr);
    bool met = false;
    bool ended = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find(kMet) != std::string::npos) {
        met = true;
        ended = false;
      } else if (lines[i].find(kEnded) != std::string::npos) {
        // Ended after this game (the episode's log), before this look.
        ended = met && i >= game_log_from_;
      } else if (lines[i].find("Background thread killed") != std::string::npos) {
        met = false;
      }
    }
    if (!met && !ended) return;
    const auto end_limit = std::chrono::milliseconds(10000 + flags_.margin_ms);
    if (!ended) {
      ended =
          orvik_
              ->WaitForLineFrom(
                  Stream::kStderr, lines.size(),
                  [&](const std::string& line) { return line.find(kEnded) != std::string::npos; },
                  end_limit)
              .has_value();
    }
    // The wait between passes grows to a minute.
    const auto read_limit = std::chrono::milliseconds(90000);
    const bool read =
        ended &&
        WaitFor([&] { return checker_->catalogue_reads() > catalogue_reads_at_end_; }, read_limit);
    checker_->CheckCatalogueReadAgain(kUnknownChampion.name, ended, read,
                                      static_cast<long>((ended ? read_limit : end_limit).count()));
    Flush();
    std::string error;
    if (ended && !WaitWatching(90s, &error)) {
      Violation("driver",
                "after a pass that met " + std::string(kUnknownChampion.name) + ": " + error);
    }
    Step(read ? "catalogue read again" : "catalogue not read again");
  }

  // A change of one key while the game runs: a rebind in the game
  // (`verb` "rebind") or, while orvik is away, in the client ("set").
  void Rebind(const char* verb) {
    const std::string key = kChangeKeys[random_() % std::size(kChangeKeys)];
    const std::string value = "[F" + std::to_string(1 + random_() % 12) + "]";
    PollRecord();
    const Json held = checker_->settings().value("GameEvents", Json::object()).value(key, Json());
    Command(std::string(verb) + " GameEvents " + key + " " + value);
    // A key bound to what the game started with (a set kept earlier may
    // hold it) is no change to report.
    const Json& started = rebound_from_.try_emplace(key, held).first->second;
    if (started == Json(value)) {
      rebinds_.erase(key);
    } else {
      rebinds_[key] = value;
    }
    if (orvik_down_) {
      changed_away_ = true;
    } else {
      rebound_watched_ = true;
    }
    Fault(orvik_down_ ? "change while orvik away" : "rebind");
    Step(std::string(verb) + " " + key + " to " + value);
  }

  // A failed read of the gameflow session: the stream is dropped so that
  // orvik reads the session again at once (with the stream up it reads it
  // only once a minute), and the read fails.
  void FailedRead() {
    static const char* const kKinds[] = {"500", "garbage", "close", "stall"};
    const int kind = Pick({4, 4, 3, flags_.stalls ? 1.0 : 0.0});
    PollRecord();
    const int64_t before = checker_->faults_taken();
    Command(std::string("read-fault 1 ") + kKinds[kind]);
    Command("stream drop");
    Fault(std::string("failed read (") + kKinds[kind] + ")");
    const bool taken = WaitFor([&] { return checker_->faults_taken() > before; },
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
    PollRecord();
    const int64_t before = checker_->session_reads();
    // Orvik polls instead: wait for one poll, then let the stream back.
    WaitFor([&] { return checker_->session_reads() > before; }, 15s);
    Command("stream accept");
    Step("stream refused, polled");
  }

  // `watched`: orvik runs (else it finds the new client once started).
  void ClientRestart(bool watched) {
    PollRecord();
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

  // Kills orvik with SIGKILL; starts it again at once or later. True when
  // it stays down.
  bool KillOrvik(bool start_now) {
    EndProcessMeasure();
    orvik_->Signal(SIGKILL);
    orvik_->Wait(10s);
    PollRecord();
    settings_reads_at_kill_ = checker_->settings_reads();
    end_recorded_at_kill_ = JournalRecordsTheEnd();
    Fault(start_now ? "orvik killed, started again" : "orvik killed for a while");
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
    orvik_down_ = false;
    Step("orvik started again");
  }

  // After an ending: the default back in time, unless the player's change
  // made while orvik was away may stay.
  void Ending(const std::string& kind, bool in_game, bool missed_end,
              const RefusedPutBack& refused = {}) {
    ++counts_.endings[kind];
    const Json defaults = ReadSet("default").value_or(Json::object());
    const auto began = Clock::now();
    // After refusals the next write comes at orvik's next retry.
    const auto limit = Deadline(in_game) + std::chrono::milliseconds(refused.seen > 0 ? 2500 : 0);
    const bool restored = !refused.into_next_select &&
                          WaitFor([&] { return Holds(checker_->settings(), defaults); }, limit);
    const long took = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count());
    restored_ = restored;
    if (restored) counts_.max_restore_ms = std::max(counts_.max_restore_ms, took);
    soak::EndingFacts facts;
    facts.kind = kind;
    facts.default_back = restored;
    facts.limit_ms = static_cast<long>(limit.count());
    facts.client = checker_->settings();
    facts.wrote_in_episode = checker_->changing_patches() > episode_changes_from_;
    facts.rebound_watched = rebound_watched_;
    facts.changed_while_away = missed_end && (changed_away_ || rebound_watched_);
    facts.killed_before_end_read = std::exchange(killed_before_end_read_, false);
    facts.refused_put_backs = refused.seen;
    facts.refused_into_next_select = refused.into_next_select;
    if (!restored && facts.killed_before_end_read) {
      // The orvik started after the kill reports what it found; its whole
      // output is after the game's end.
      facts.reported_as_away =
          orvik_
              ->WaitForLineFrom(
                  Stream::kStdout, 0,
                  [](const std::string& line) {
                    return IsReportHeading(line) &&
                           line.find("while Orvik was not running") != std::string::npos;
                  },
                  limit)
              .has_value();
    }
    checker_->CheckEnding(facts);
    Flush();
    Step("ended (" + kind + ")" +
         (restored ? ", default back in " + std::to_string(took) + " ms" : "") +
         (facts.reported_as_away ? ", left as reported: killed before its read at the end" : ""));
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

  // ---- reports -------------------------------------------------------------

  void OpenReportWindow(const std::string& champion) {
    window_ = soak::ReportWindow{champion, false, {}};
    superseded_.clear();
    window_open_ = true;
    kept_in_window_ = false;
    window_from_ = orvik_->LineCount(Stream::kStdout);
  }

  // Takes the report headings orvik printed since the last look.
  void HarvestHeadings() {
    if (!window_open_) return;
    const std::vector<std::string> lines = orvik_->Lines(Stream::kStdout);
    for (size_t i = window_from_; i < lines.size(); ++i) {
      if (IsReportHeading(lines[i])) window_.headings.push_back(lines[i]);
    }
    window_from_ = lines.size();
  }

  // Orvik is about to be started again: a report whose offer died with the
  // process before "/keep" was typed is shown again by the next one.
  void NextLifeOfReportWindow() {
    HarvestHeadings();
    if (!kept_in_window_) {
      superseded_.insert(superseded_.end(), window_.headings.begin(), window_.headings.end());
      window_.headings.clear();
    }
  }

  void CloseReportWindow() {
    if (!window_open_) return;
    HarvestHeadings();
    // Superseded reports still count when there was nothing to report.
    if (!window_.change_expected) {
      window_.headings.insert(window_.headings.begin(), superseded_.begin(), superseded_.end());
    }
    checker_->CheckReports(window_);
    Flush();
    window_open_ = false;
  }

  void ReportAndKeep(const Champion& champion) {
    // A champion the catalogue lacks has no file of its own to keep into:
    // its report is judged, its "/keep" is not typed.
    if (rebinds_.empty() || *champion.file == '\0') return;
    const std::string tail = std::string(" with ") + champion.name + ". Type \"/keep\"";
    const auto limit = std::chrono::milliseconds(4000 + flags_.margin_ms);
    std::optional<size_t> at = orvik_->WaitForLineFrom(
        Stream::kStdout, window_from_,
        [&](const std::string& line) {
          return IsReportHeading(line) && line.find(tail) != std::string::npos;
        },
        limit);
    // Judged when the window closes.
    if (!at) return;
    const std::optional<Json> before = ReadSet(champion.file);
    const size_t typed = orvik_->LineCount(Stream::kStdout);
    orvik_->WriteLine("/keep");
    if (!WaitForOutput(*orvik_, typed, kConsolePrompt, 20s)) {
      Violation("report", "no answer to /keep");
    }
    kept_in_window_ = true;
    const std::optional<Json> kept = ReadSet(champion.file);
    checker_->CheckKept(champion.name, kept, rebinds_);
    if (before && before->is_object() && kept != before) {
      checker_->CheckHistory(champion.file, *before, NewestHistory(champion.file));
    }
    // From now on the file holds the game's set with its changes.
    Json model = started_set_;
    for (const auto& [key, value] : rebinds_) model[kMarkerSection][key] = value;
    checker_->ExpectSet(champion.file, model);
    Flush();
    Step("reported and kept");
  }

  // Whether orvik's journal holds no game, or holds what the client held at
  // the game's end (its after-game step is recorded).
  bool JournalRecordsTheEnd() const {
    std::ifstream in(folder_ + "/orvik.journal", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const Json journal = Json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (!journal.is_object() || !journal.contains("open")) return true;
    const Json& open = journal["open"];
    return !open.is_object() || open.contains("atEnd") || open.contains("ending");
  }

  // The newest history generation of `name`, nullopt when none.
  std::optional<std::string> NewestHistory(const std::string& name) {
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
    if (newest < 0) return std::nullopt;
    return testutil::ReadFile(folder_ + "/history/" + prefix + std::to_string(newest));
  }

  // ---- between games -------------------------------------------------------

  void BetweenGames() {
    if (aborted_) return;
    // Nothing moved the client away from the default since the ending.
    PollRecord();
    const Json defaults = ReadSet("default").value_or(Json::object());
    if (restored_ && !Holds(checker_->settings(), defaults)) {
      Violation("ending", "the client left the default after the ending (marker " +
                              MarkOf(checker_->settings()) + ")");
    }
    MendSet();
    CheckFiles();
    Measure();
    // A put-back refused on until the next champion select: no change of
    // the player's, and no kill, stops its retries before then.
    if (checker_->put_back_outlives()) return;
    if (Chance(0.15)) {
      const std::string key = kChangeKeys[random_() % std::size(kChangeKeys)];
      Command("set GameEvents " + key + " [h" + std::to_string(random_() % 9) + "]");
      Fault("hand change");
      Step("hand change " + key);
    }
    if (Chance(0.05) && MayKill()) KillOrvik(/*start_now=*/true);
  }

  void CheckFiles() {
    std::map<std::string, std::optional<std::string>> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
      const std::string file = entry.path().filename().string();
      if (!file.ends_with(".json")) continue;
      std::optional<std::string> text;
      std::ifstream in(entry.path(), std::ios::binary);
      if (in && entry.is_regular_file()) {
        text = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) text.reset();
      }
      files[file.substr(0, file.size() - 5)] = std::move(text);
    }
    checker_->CheckFiles(files);
    Flush();
  }

  // VmHWM and descriptors of the running orvik, after a warm-up of three
  // games, looked at while its event stream is up (a stream being reopened
  // holds a descriptor more).
  void Measure() {
    if (!flags_.memory || ++warm_games_ < 3 || !checker_->stream_up()) return;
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
    checker_->Look(soak::MemoryLook{hwm, std::move(both)});
  }

  // The growth of the orvik process about to end, or of the last one.
  void EndProcessMeasure() {
    if (!flags_.memory) return;
    checker_->ProcessEnded();
    Flush();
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
        "slowest default back %ld ms; memory measured in %d processes (%d ended unmeasured), "
        "VmHWM growth %ld kB, descriptor growth %ld (sockets %ld, pooled up to %ld); "
        "invariant violations %s\n",
        static_cast<unsigned long long>(flags_.seed), counts_.games, seconds,
        list(counts_.endings).c_str(), list(counts_.faults).c_str(), orvik_starts_,
        counts_.max_restore_ms, checker_->processes_measured(), checker_->processes_unmeasured(),
        checker_->hwm_growth_kb(), checker_->fd_growth(), checker_->socket_growth(),
        Checker::kPooledConnections, list(checker_->counts()).c_str());
    std::fflush(stdout);
  }

  const Flags flags_;
  std::mt19937_64 random_;
  Counts counts_;
  std::unique_ptr<testutil::TempDir> home_;
  std::string folder_;
  std::string record_path_;
  Json fixture_;
  std::unique_ptr<Checker> checker_;
  std::unique_ptr<SimProcess> sim_;
  std::unique_ptr<RecordReader> reader_;
  std::unique_ptr<Process> orvik_;
  int orvik_starts_ = 0;
  bool orvik_down_ = false;
  bool aborted_ = false;

  int game_ = 0;
  std::string mode_;
  bool slow_ = false;
  bool save_fault_ = false;
  bool read_fault_armed_ = false;
  bool restored_ = false;
  int64_t episode_changes_from_ = 0;
  bool rebound_watched_ = false;
  // The settings reads in the record when orvik was last killed.
  int64_t settings_reads_at_kill_ = 0;
  bool end_recorded_at_kill_ = true;
  // Orvik was killed at this game's end before it read the settings there.
  bool killed_before_end_read_ = false;
  bool changed_away_ = false;
  std::map<std::string, std::string> rebinds_;
  std::map<std::string, Json> rebound_from_;  // each changed key's value before
  Json started_set_;                          // the set the game started with
  // A champion's set file cut short, with its good text to write back.
  struct Damaged {
    const Champion* champion;
    std::string good;
  };
  std::optional<Damaged> damaged_;
  // The set the client held for the champion traded from in this episode.
  std::optional<Json> held_before_;
  // Catalogue reads in the record when the game's end came.
  int64_t catalogue_reads_at_end_ = 0;
  size_t game_log_from_ = 0;

  // The report window: from one game's start to the next one's.
  bool window_open_ = false;
  soak::ReportWindow window_;
  std::vector<std::string> superseded_;
  bool kept_in_window_ = false;
  size_t window_from_ = 0;  // the next console line of orvik's to look at

  int warm_games_ = 0;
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
