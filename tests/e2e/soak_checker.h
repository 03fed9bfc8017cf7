// The chaos run's invariants, kept apart from the run that drives orvik and
// the simulator, so that each can be fed a record holding a violation and be
// seen to fail.
//
// The checker is fed what the run saw: the simulator's record lines, in
// order (the client's settings as every PATCH and every change of the
// player's left them, the reads, the saves, the streams), and the run's own
// findings (a game starting and its set confirmed, an ending and what the
// client held, orvik's report headings, the settings folder's files, looks
// at orvik's memory). Each check appends the violations it finds; the run
// prints them and fails on any.
//
//   start   at each game's start the client holds that champion's set, or
//           the default when none is saved, or when its saved set cannot be
//           used (its file damaged) or the catalogue lacks the champion:
//           then neither its set as its file held it before nor the set of
//           the champion before it (traded from, or the last game's);
//   ending  after each ending the client holds the default in time (a
//           put-back refused by the client is written again: its time
//           grows by the retries); only a
//           change made while orvik was not running (the game ended before
//           it was started again) may stay, or the player's own settings
//           after an episode in which orvik wrote nothing and nothing was
//           rebound while it watched, or a rebind that orvik, killed at the
//           game's end before it read the settings there, could not know
//           as the game's, provided the next run reported it;
//   put-back a put-back still refused when the next champion select begins
//           is given up then: orvik says so, and from then until that
//           select's set went in no PATCH writes the default;
//   catalogue a pass that met a champion the catalogue lacks ends after its
//           game, and the next pass reads the catalogue again;
//   report  a game with a rebind is reported exactly once, one without is
//           not reported at all, judged over the window from the game's end
//           to the next game's start; "/keep" saves the rebinds;
//   patch   every game's start is confirmed (written and read back, or found
//           in place); from then on no PATCH that came in while the game ran
//           changes the client's settings, whenever its record is read;
//   files   every saved set can be read, default.json holds the default,
//           a champion's file holds that champion's set (its marker and the
//           keys the run changes, as its last "/keep" left them), and the
//           history keeps each set that "/keep" overwrote;
//   memory  each orvik process looked at twice grows its VmHWM by less than
//           1 MB and its descriptors not at all; a process that ended before
//           its second look is no measurement, and the run must measure the
//           next one.
#ifndef ORVIK_TESTS_E2E_SOAK_CHECKER_H_
#define ORVIK_TESTS_E2E_SOAK_CHECKER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvik::e2e::soak {

using Json = nlohmann::json;

inline constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";
inline constexpr char kSessionPath[] = "/lol-gameflow/v1/session";
inline constexpr char kSavePath[] = "/lol-game-settings/v1/save";
// The key whose value tells the sets apart; rebinds and hand changes never
// touch it.
inline constexpr char kMarkerSection[] = "GameEvents";
inline constexpr char kMarkerKey[] = "evtCastSpell1";
inline constexpr char kDefaultMark[] = "[x]";
// The keys that rebinds and hand changes move.
inline constexpr const char* kChangeKeys[] = {"evtCastSpell2",       "evtCastSpell3",
                                              "evtCastSpell4",       "evtCastAvatarSpell1",
                                              "evtCastAvatarSpell2", "evtLevelSpell1"};

struct Champion {
  int64_t id;
  const char* name;  // as orvik names it
  const char* file;  // its set's file, without ".json"
  const char* mark;  // the marker of its set; null: no set saved at first
};
inline constexpr Champion kPool[] = {
    {103, "Ahri", "ahri", "[z]"},    {1, "Annie", "annie", "[c]"},
    {86, "Garen", "garen", "[v]"},   {99, "Lux", "lux", "[b]"},
    {222, "Jinx", "jinx", nullptr},  {238, "Zed", "zed", nullptr},
    {17, "Teemo", "teemo", nullptr}, {81, "Ezreal", "ezreal", nullptr},
};
// A champion the simulator's catalogue does not have; orvik names it by its
// number, and it has no set of its own.
inline constexpr Champion kUnknownChampion = {999999, "champion 999999", "", nullptr};

struct Violation {
  std::string invariant;  // "start", "ending", ...
  std::string detail;
};

// Whether `client` holds every value of `set`.
bool Holds(const Json& client, const Json& set);
// The marker of a settings document ("" when it has none).
std::string MarkOf(const Json& settings);
// The champion whose set carries `mark`, or null.
const Champion* ChampionOfMark(const std::string& mark);

// What the run saw of one ending.
struct EndingFacts {
  std::string kind;               // "game", "remake", "dodge", ...
  bool default_back = false;      // the client held the default within the time
  long limit_ms = 0;              // that time
  Json client;                    // what the client held when the time was up
  bool wrote_in_episode = false;  // a PATCH changed the client since the episode began
  bool rebound_watched = false;   // a rebind was made while orvik ran
  // The game ended while orvik was not running, and the player changed the
  // settings during it (a rebind, a hand change).
  bool changed_while_away = false;
  // Orvik was killed at the game's end before it read the client's
  // settings there, or before its journal held that read: the run that
  // followed cannot tell the game's rebind from a change the player made
  // after the game.
  bool killed_before_end_read = false;
  // That run reported the change as made while orvik was not running.
  bool reported_as_away = false;
  // The client refused this many put-backs before it took one (their
  // retries are in `limit_ms`).
  int refused_put_backs = 0;
  // Still refused when the time was up: the next champion select is to end
  // the retries (PutBackOutlived).
  bool refused_into_next_select = false;
};

// What orvik printed between one game's end and the next game's start.
struct ReportWindow {
  std::string champion;               // the game's champion
  bool change_expected = false;       // the game ended with a rebind
  std::vector<std::string> headings;  // every "Settings changed ..." heading
};

// One look at an orvik process.
struct MemoryLook {
  long hwm_kb = 0;
  std::multiset<std::string> descriptors;  // what each open descriptor points to
};

class Checker {
 public:
  // `client`: the client's settings when the record starts.
  explicit Checker(Json client);

  // ---- the simulator's record, line by line ------------------------------
  void TakeRecordLine(const Json& line);
  const Json& settings() const { return settings_; }
  int64_t patches() const { return patches_; }
  // PATCHes that changed what the client held (others wrote it again).
  int64_t changing_patches() const { return changing_patches_; }
  // PATCHes answered with success (an apply that is over).
  int64_t answered_patches() const { return answered_patches_; }
  // The number of the last PATCH that a read of the settings followed.
  int64_t read_after_patch() const { return read_after_patch_; }
  int64_t session_reads() const { return session_reads_; }
  int64_t settings_reads() const { return settings_reads_; }  // answered 200
  int64_t saves() const { return saves_; }
  // PATCHes of the settings the client refused (500, nothing merged).
  int64_t refused_patches() const { return refused_patches_; }
  // Answered reads of the champion catalogue.
  int64_t catalogue_reads() const { return catalogue_reads_; }
  // Answers that carried an injected fault, by the fault's name.
  int64_t faults_taken(const std::string& kind = "") const;
  bool stream_up() const { return !subscribed_.empty(); }

  // ---- a game's start and its PATCHes --------------------------------------
  // A new champion select or game begins: nothing is confirmed.
  void EpisodeBegins();
  void CheckStart(const std::string& champion, const Json& expected);
  // The start's apply is over. Drain the record first: every PATCH taken
  // after this call that came in while a game ran and changed the client's
  // settings is a violation.
  void StartConfirmed();
  void StartNeverConfirmed(const std::string& champion, long waited_ms);
  // A game of `champion` without a usable set (`why`: "its set's file is
  // damaged", "the catalogue lacks it") starts with `defaults`; `own` is
  // what its file held before it was damaged (null: none), `before` the set
  // the client held for the champion before it (the one traded from, or
  // the last game's).
  void CheckDefaultStart(const std::string& champion, const std::string& why, const Json& defaults,
                         const Json& own, const Json& before);

  // ---- endings, reports, files ---------------------------------------------
  void CheckEnding(const EndingFacts& facts);
  // After an ending with `refused_into_next_select`: the next champion
  // select began. `given_up`: orvik said it gave the put-back up. From now
  // on until SelectSettled, a PATCH that writes the default is a violation.
  void PutBackOutlived(bool given_up, long waited_ms);
  // An ending's put-back waits for the next champion select to end it.
  bool put_back_outlives() const { return put_back_outlives_; }
  // That champion select's own set went in.
  void SelectSettled();
  // A pass that met a champion the catalogue lacks: whether it ended after
  // its game, and whether the next pass read the catalogue again, within
  // `waited_ms`.
  void CheckCatalogueReadAgain(const std::string& champion, bool pass_ended, bool read_again,
                               long waited_ms);
  void CheckReports(const ReportWindow& window);
  // `kept`: the champion's file after "/keep"; `rebinds`: key -> value.
  void CheckKept(const std::string& champion, const std::optional<Json>& kept,
                 const std::map<std::string, std::string>& rebinds);
  // What a set's file must hold from now on (its marker and change keys).
  void ExpectSet(const std::string& name, const Json& set);
  // name (without ".json") -> the file's text, nullopt when unreadable.
  void CheckFiles(const std::map<std::string, std::optional<std::string>>& files);
  // `newest`: the newest history generation of `name`, nullopt when none.
  void CheckHistory(const std::string& name, const Json& before,
                    const std::optional<std::string>& newest);

  // ---- memory --------------------------------------------------------------
  void ProcessStarted();
  void Look(const MemoryLook& look);
  void ProcessEnded();
  // The current process must be looked at twice before it may be killed:
  // the one before it ended unmeasured.
  bool MustMeasure() const { return owed_measurement_; }
  // At the end of a run of `games` games with memory looks on.
  void RunEnded(int games);
  long hwm_growth_kb() const { return max_hwm_growth_; }
  long fd_growth() const { return max_fd_growth_; }
  long socket_growth() const { return max_socket_growth_; }
  int processes_measured() const { return measured_; }
  int processes_unmeasured() const { return unmeasured_; }

  // Orvik keeps up to this many idle connections to the client for reuse
  // (the HTTP client's pool): sockets may grow by that much without a leak.
  static constexpr long kPooledConnections = 4;

  void Add(const std::string& invariant, const std::string& detail);
  // Violations found since the last call.
  std::vector<Violation> TakeViolations();
  const std::map<std::string, int>& counts() const { return counts_; }

 private:
  Json settings_;
  int64_t patches_ = 0;
  int64_t changing_patches_ = 0;
  int64_t answered_patches_ = 0;
  int64_t read_after_patch_ = -1;
  int64_t session_reads_ = 0;
  int64_t settings_reads_ = 0;
  int64_t saves_ = 0;
  int64_t refused_patches_ = 0;
  int64_t catalogue_reads_ = 0;
  std::map<std::string, int64_t> faults_;
  std::set<int64_t> subscribed_;

  bool confirmed_ = false;
  // An abandoned put-back's champion select: no default may go in.
  bool put_back_given_up_ = false;
  // The next champion select is to end an ending's retries.
  bool put_back_outlives_ = false;
  std::map<std::string, Json> expected_sets_;

  std::vector<MemoryLook> looks_;
  bool owed_measurement_ = true;  // the first process is measured too
  int measured_ = 0;
  int unmeasured_ = 0;
  long max_hwm_growth_ = 0;
  long max_fd_growth_ = 0;
  long max_socket_growth_ = 0;

  std::vector<Violation> pending_;
  std::map<std::string, int> counts_;
};

}  // namespace orvik::e2e::soak

#endif  // ORVIK_TESTS_E2E_SOAK_CHECKER_H_
