// The watcher's memory of what it put into the game client, for which game,
// and what the client held right after; kept on disk so that it outlives a
// failed read, a new pass of the client cycle, a client restart and Orvik's
// own restart.
//
// One entry at most is open: the last apply of the champion select or game
// under way. It is written before each apply (what is about to go in, and
// at a game's start what the client held before) and again right after it
// (what the client read back), and it is closed by the one after-game step
// when that champion select or game is over, however it ended; that step
// marks the entry as ending before it puts the default back, so that every
// point where the program can stop leaves an entry the next run reads
// right. After the step, the offer of its report (what "/keep" would save)
// is kept until the next game's first record, so that a run started before
// then makes it again. The ids of the last games closed are kept as well, so that a game
// that has ended is never started again (by a late event, a client restart or
// a read that lags behind).
//
// Each look of the watcher at the client is judged against the journal
// (Judge): it belongs to the open entry's game, it is older than what the
// journal knows, it shows that the entry's champion select or game is over,
// or it shows no session at all while the game runs (kAway: the watcher
// decides by how long that lasts).
//
// An entry names the account it was written for (the summoner's puuid; an
// entry without one, from an older file, is anyone's). An entry of another
// account is set aside (Claim) and kept for that account: it is never
// judged, finished or offered against this one.
//
// The file ("orvik.journal" in the settings folder; never "*.json", which
// the store takes for a set) is one JSON object, written whole through a
// temporary file. It holds no secret: the client's input settings only. A
// file that cannot be read or understood (larger than kMaxFileBytes, not a
// plain file, damaged, settings that are no settings document) is logged
// once and ignored; it is replaced by the next write, never removed without
// a log line. Fields added since the first version are optional, so an
// older file is read as before.
//
// Not thread-safe: the watcher's thread only.
#ifndef ORVIK_JOURNAL_JOURNAL_H_
#define ORVIK_JOURNAL_JOURNAL_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamesettings/gamesettings.h"

namespace orvik::journal {

// The file's name in the settings folder.
inline constexpr char kFileName[] = "orvik.journal";
// How many ended games are remembered.
inline constexpr std::size_t kEndedGamesKept = 16;
// How many entries of other accounts are kept (the oldest goes first).
inline constexpr std::size_t kOtherAccountsKept = 4;
// The largest file read: an entry holds at most three settings documents of
// some 20 KB each.
inline constexpr std::size_t kMaxFileBytes = 1u << 20;

// Where a phase of the gameflow session stands in a game's course. Phases
// outside a game (None, Lobby, Matchmaking, ReadyCheck, a failed launch,
// spectating, ...) are kNoGame.
enum class Moment { kNoGame = 0, kChampSelect = 1, kLaunch = 2, kRunning = 3, kOver = 4 };
Moment MomentOf(std::string_view phase);

// What was applied, and when in the game.
struct Entry {
  // The game's id; 0 when the client gave none (a champion select of an old
  // client).
  std::int64_t gameId = 0;
  // kChampSelect: written at lock-in or game launch; kRunning: written by
  // the apply once the game runs (before its PATCH and again after it).
  Moment stage = Moment::kChampSelect;
  // The champion played (its catalogue name), and the name of the set
  // written: the champion's, or "default" when it has none.
  std::string champion;
  std::string set;
  // The client's settings read back after the apply; nothing while the apply
  // is under way or when the read-back failed.
  std::optional<std::optional<gamesettings::GameSettings>> readBack;
  // When it was written, in seconds since 1970.
  std::int64_t time = 0;
  // The account (the summoner's puuid) it was written for; empty: unknown
  // (an older file), taken as the current account's.
  std::string puuid;
  // The address of the client's local API it was written against (no
  // secret): a client that restarted listens on another port. Empty: not
  // known (an older file).
  std::string client;
  // The client's settings read just before the apply; nothing when not read.
  // With no readBack, they tell whether the apply went in: a client that
  // still holds them did not take it.
  std::optional<std::optional<gamesettings::GameSettings>> before;
  // The after-game step is under way: the default is being put back. Then
  // atEnd holds the client's settings as the step read them at the end
  // (nothing: that read failed).
  bool ending = false;
  std::optional<std::optional<gamesettings::GameSettings>> atEnd;
  // The step's default went in (the client answered its PATCH): what the
  // client holds after that is the player's doing between games, not the
  // game's.
  bool defaultIn = false;
  // The step's report is made (kept as the journal's offer when there was a
  // change) and only the default is still to go in: its write failed, and
  // is made again until it goes in or the next champion select begins.
  bool reported = false;
};

// The offer of a game's report after its after-game step is over: "/keep"
// may save the change until the next game starts, also in a run started
// after this one stopped. The entry's readBack is what the game is
// compared with, atEnd what the client held at its end.
struct Offer {
  Entry entry;
  // The end came while Orvik was not running (the report says so).
  bool away = false;
};

// How a look at the client stands to the journal.
enum class Verdict {
  kNew,      // no open entry, and nothing known of this game
  kCurrent,  // the open entry's game, at its stage or later
  kStale,    // older than what is known: an earlier moment of the entry's
             // game, or a game that has ended
  kOver,     // the open entry's champion select or game is over
  kAway,     // no session while the open entry's game runs: the game's end,
             // or a client that restarts and has not found the game yet;
             // the watcher tells them apart by how long it lasts
};

class Journal {
 public:
  // The file's store; empty path: memory only (tests, or no folder).
  using ReadFn = std::function<Result<std::string>(const std::string& path)>;
  using WriteFn = std::function<Status(const std::string& path, std::string_view contents)>;
  using ClockFn = std::function<std::int64_t()>;

  // A journal in memory only.
  Journal();
  // Loads `path` (missing: an empty journal). `read`, `write` and `now` may
  // be empty: the settings store's files and the system clock.
  static Journal Open(std::string path, ReadFn read = nullptr, WriteFn write = nullptr,
                      ClockFn now = nullptr);

  // The open entry, if any.
  const std::optional<Entry>& open() const { return open_; }
  // Whether an entry is open that names an account.
  bool openNamesAccount() const { return open_.has_value() && !open_->puuid.empty(); }
  // Whether the offer that an earlier run kept, not yet taken, names an
  // account.
  bool inheritedOfferNamesAccount() const {
    return offerInherited_ && offer_.has_value() && !offer_->entry.puuid.empty();
  }
  // Whether the open entry was left by an earlier run of the program, whose
  // end of the game this run did not see.
  bool inherited() const { return inherited_; }

  // How a look of the gameflow session (its phase and game id; for a
  // champion select whose gameflow session carries no id, the
  // champion-select session's) stands to the journal.
  Verdict Judge(std::string_view phase, std::int64_t gameId) const;

  // Sets aside an open entry of an account other than `puuid` (logged, and
  // kept for that account) and opens the entry kept for `puuid`, if any, as
  // inherited. An empty `puuid` (not known yet) changes nothing: the caller
  // judges no entry that names an account before it knows its own. The
  // entries kept for others are logged once for each account claimed.
  // Writes the file when anything moved.
  void Claim(const std::string& puuid);

  // Whether the game `gameId` (not 0) has ended.
  bool Ended(std::int64_t gameId) const;

  // Opens or replaces the entry (stamped with the time) and writes the file;
  // an entry of a game that runs drops a kept offer. A failure to write is logged; the entry is
  // held in memory all the same.
  void Record(Entry entry);
  // Records `entry` and keeps `offer` with it, in one write: an after-game
  // step whose report is made and whose default is still to go in.
  void Record(Entry entry, Offer offer);
  // This run sees the open entry's champion select or game go on (one that
  // an earlier run wrote for): its end will be seen, so it is no longer
  // inherited.
  void Follow() { inherited_ = false; }
  // Closes the open entry; a game that ran is remembered as ended. With an
  // offer, keeps it (in the file too) until the next game's Record: a run that
  // stops before the next game makes the offer again. One write, so that no
  // stop leaves the entry closed and its offer lost.
  void Close(std::optional<Offer> offer = std::nullopt);
  // The offer that an earlier run kept, once (the first call after Open);
  // it stays kept until the next game's Record.
  std::optional<Offer> TakeInheritedOffer();

 private:
  // Puts `entry` (its time kept), or none, in place as this run's own;
  // writes the file.
  void Restore(std::optional<Entry> entry);
  void write();

  std::string path_;
  WriteFn write_;
  ClockFn now_;
  std::optional<Entry> open_;
  bool inherited_ = false;
  std::deque<std::int64_t> ended_;
  // Entries set aside for other accounts, oldest first.
  std::vector<Entry> others_;
  std::optional<Offer> offer_;
  bool offerInherited_ = false;
  // The account for which the entries of others were last logged.
  std::string announcedFor_;
  // Whether a failed write was logged already (one line until one succeeds).
  bool writeFailureLogged_ = false;
};

// The file's content for an entry, ended games and other accounts' entries,
// and back; exposed for tests. Parse fails on anything but what Serialize
// writes (another version, a damaged file, settings that do not decode as a
// settings document, a champion or set name that no set could have).
std::string Serialize(const std::optional<Entry>& open, const std::deque<std::int64_t>& ended,
                      const std::vector<Entry>& others = {},
                      const std::optional<Offer>& offer = std::nullopt);
Status Parse(std::string_view text, std::optional<Entry>* open, std::deque<std::int64_t>* ended,
             std::vector<Entry>* others = nullptr, std::optional<Offer>* offer = nullptr);

}  // namespace orvik::journal

#endif  // ORVIK_JOURNAL_JOURNAL_H_
