/*
 * Keeps the state of the current game, the ids of finished ones, other accounts' entries and one
 * offer, and mirrors them in a JSON file so that a later run can take over. Open loads that file
 * whole or starts empty; Judge then compares what the client reports with the open entry and
 * changes nothing. Claim, Record, Restore and Close change the state in memory first and then
 * write the whole file anew. Two flags tell what came from the file from what this run recorded.
 * Whatever Serialize writes, Parse must accept, since one bad member discards the entire file.
 */
#include "journal/journal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "json/parse.h"
#include "json/value.h"
#include "json/writer.h"
#include "plog/plog.h"
#include "settingsdb/file_system.h"

namespace orvik::journal {
namespace {

// Parse refuses any other number, so raising this makes Open ignore the files already on disk.
constexpr int kVersion = 1;
// Owner read and write only: the file holds account ids and settings.
constexpr int kFilePerms = 0600;
// Longer than any champion's name, set name or puuid.
constexpr std::size_t kMaxNameBytes = 200;

// Two stages exist in the file. Anything but kRunning is written as "champselect", so an entry at
// kLaunch would come back as kChampSelect.
const char* StageName(Moment stage) { return stage == Moment::kRunning ? "game" : "champselect"; }

// Null stands for absence at two levels: the whole document when there are no settings, or one
// section that is named but has no value.
json::Value ToValue(const std::optional<gamesettings::GameSettings>& settings) {
  if (!settings.has_value()) return json::Value();
  json::Value::Object sections;
  for (const auto& [name, section] : *settings) {
    sections.emplace(name, section.has_value() ? json::Value(*section) : json::Value());
  }
  return json::Value(std::move(sections));
}

// A settings document as the journal holds it, checked as one read from the
// client is: it must decode as an input-settings document.
Result<std::optional<gamesettings::GameSettings>> SettingsFrom(const json::Value& value,
                                                               const char* what) {
  // The decoder takes text, so the parsed value is encoded again to pass through it.
  Result<std::string> text = json::Encode(value);
  if (!text) return Errorf("%s: %s", what, text.error().message());
  Result<std::optional<gamesettings::GameSettings>> settings =
      gamesettings::DecodeGameSettings(*text, json::Mode::kWholeText);
  if (!settings)
    return Errorf("%s is not a settings document: %s", what, settings.error().message());
  return settings;
}

// An integer member that a double holds exactly.
Result<std::int64_t> IntegerFrom(const json::Value& value, const char* what) {
  if (!value.is_number()) return Errorf("%s is not a number", what);
  const double number = value.as_number();
  // The bound is 2^53, above which doubles no longer tell neighbouring integers apart. The first
  // test turns away 1.5 and NaN, the second infinity, so the cast below gets only values that fit.
  if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
    return Errorf("%s is not an integer", what);
  }
  return static_cast<std::int64_t>(number);
}

// The result points into `object` and lives no longer than it. A null pointer means that the
// member is absent; a member holding JSON null gives a valid pointer.
const json::Value* Member(const json::Value::Object& object, const char* name) {
  auto found = object.find(name);
  return found == object.end() ? nullptr : &found->second;
}

// A member of the wrong type is reported as missing too.
Result<std::string> TextFrom(const json::Value::Object& object, const char* name) {
  const json::Value* value = Member(object, name);
  if (value == nullptr || !value->is_string()) return Errorf("%s is missing", name);
  return value->as_string();
}

// A champion's or a set's name: what "/keep" would save under, so it must be
// a name a set could have (short, printable, no path).
Result<std::string> NameFrom(const json::Value::Object& object, const char* name) {
  Result<std::string> text = TextFrom(object, name);
  if (!text) return text;
  if (text->empty() || text->size() > kMaxNameBytes) return Errorf("%s is no name", name);
  // The bytes must be unsigned: where char is signed, the UTF-8 bytes of an accented letter (0xC3
  // 0x89) would be negative, fall below 0x20 and get the name refused.
  for (unsigned char c : *text) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return Errorf("%s is no name", name);
  }
  return text;
}

// An optional settings member: absent, or a document (or null).
Status OptionalSettingsFrom(const json::Value::Object& object, const char* name,
                            std::optional<std::optional<gamesettings::GameSettings>>* out) {
  const json::Value* value = Member(object, name);
  // An absent member leaves the outer optional as it was, while a JSON null goes on to the
  // decoder. That keeps "not recorded" apart from "recorded as null", as EntryValue writes them.
  if (value == nullptr) return OkStatus();
  Result<std::optional<gamesettings::GameSettings>> settings = SettingsFrom(*value, name);
  if (!settings) return settings.error();
  *out = std::move(*settings);
  return OkStatus();
}

// The counterpart of EntryValue: a member added to one must be added to the other. Champion, set,
// stage, game and time are required; the rest keep Entry's defaults when absent, so files without
// them still load. The first bad member fails the whole entry.
Result<Entry> EntryFrom(const json::Value& value) {
  if (!value.is_object()) return Errorf("open is not an object");
  const json::Value::Object& object = value.as_object();
  Entry entry;
  Result<std::string> champion = NameFrom(object, "champion");
  if (!champion) return champion.error();
  entry.champion = std::move(*champion);
  Result<std::string> set = NameFrom(object, "set");
  if (!set) return set.error();
  entry.set = std::move(*set);
  Result<std::string> stage = TextFrom(object, "stage");
  if (!stage) return stage.error();
  if (*stage == "game") {
    entry.stage = Moment::kRunning;
  } else if (*stage == "champselect") {
    entry.stage = Moment::kChampSelect;
  } else {
    return Errorf("unknown stage %s", *stage);
  }
  const json::Value* game = Member(object, "game");
  if (game == nullptr) return Errorf("game is missing");
  Result<std::int64_t> gameId = IntegerFrom(*game, "game");
  if (!gameId) return gameId.error();
  entry.gameId = *gameId;
  const json::Value* time = Member(object, "time");
  if (time == nullptr) return Errorf("time is missing");
  Result<std::int64_t> when = IntegerFrom(*time, "time");
  if (!when) return when.error();
  entry.time = *when;
  // The names here must match those EntryValue writes; each is paired with the address of the
  // field it fills.
  for (const auto& [name, field] :
       {std::pair{"readBack", &entry.readBack}, std::pair{"before", &entry.before},
        std::pair{"atEnd", &entry.atEnd}}) {
    if (Status read = OptionalSettingsFrom(object, name, field); !read) return read.error();
  }
  if (const json::Value* client = Member(object, "client")) {
    if (!client->is_string() || client->as_string().size() > kMaxNameBytes) {
      return Errorf("client is no address");
    }
    entry.client = client->as_string();
  }
  if (const json::Value* puuid = Member(object, "puuid")) {
    if (!puuid->is_string() || puuid->as_string().size() > kMaxNameBytes) {
      return Errorf("puuid is no account");
    }
    entry.puuid = puuid->as_string();
  }
  if (const json::Value* ending = Member(object, "ending")) {
    if (!ending->is_bool()) return Errorf("ending is not true or false");
    entry.ending = ending->as_bool();
  }
  if (const json::Value* reported = Member(object, "reported")) {
    if (!reported->is_bool()) return Errorf("reported is not true or false");
    entry.reported = reported->as_bool();
  }
  if (const json::Value* defaultIn = Member(object, "defaultIn")) {
    if (!defaultIn->is_bool()) return Errorf("defaultIn is not true or false");
    entry.defaultIn = defaultIn->as_bool();
  }
  return entry;
}

// Wall-clock seconds, which can be compared between runs but may jump when the system's clock is
// set.
std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing file reads as empty text, which Open takes for a fresh journal; failing to find out
// whether it exists is an error.
Result<std::string> ReadFile(const std::string& path) {
  Result<bool> exists = settingsdb::fs::PathExists(path);
  if (!exists) return exists.error();
  if (!*exists) return std::string();
  return settingsdb::fs::ReadWholeFile(path, kMaxFileBytes);
}

// Flags that are false and fields that are empty are left out, and EntryFrom reads their absence
// as the default. An optional whose outer level is set but whose inner one is empty is still
// written, as null.
json::Value EntryValue(const Entry& open) {
  json::Value::Object entry;
  entry.emplace("champion", open.champion);
  entry.emplace("set", open.set);
  entry.emplace("game", open.gameId);
  entry.emplace("stage", StageName(open.stage));
  entry.emplace("time", open.time);
  if (open.readBack.has_value()) entry.emplace("readBack", ToValue(*open.readBack));
  if (!open.puuid.empty()) entry.emplace("puuid", open.puuid);
  if (!open.client.empty()) entry.emplace("client", open.client);
  if (open.before.has_value()) entry.emplace("before", ToValue(*open.before));
  if (open.ending) entry.emplace("ending", true);
  if (open.atEnd.has_value()) entry.emplace("atEnd", ToValue(*open.atEnd));
  if (open.defaultIn) entry.emplace("defaultIn", true);
  if (open.reported) entry.emplace("reported", true);
  return json::Value(std::move(entry));
}

Status WriteFile(const std::string& path, std::string_view contents) {
  return settingsdb::fs::WriteFileAtomically(path, contents, kFilePerms);
}

}  // namespace

// A phase not listed here, the empty one included, counts as no game; Judge looks at the text
// again to tell a missing session from, say, a lobby.
Moment MomentOf(std::string_view phase) {
  if (phase == "ChampSelect") return Moment::kChampSelect;
  if (phase == "GameStart") return Moment::kLaunch;
  if (phase == "InProgress" || phase == "Reconnect") return Moment::kRunning;
  if (phase == "WaitingForStats" || phase == "PreEndOfGame" || phase == "EndOfGame") {
    return Moment::kOver;
  }
  return Moment::kNoGame;
}

std::string Serialize(const std::optional<Entry>& open, const std::deque<std::int64_t>& ended,
                      const std::vector<Entry>& others, const std::optional<Offer>& offer) {
  json::Value::Object root;
  root.emplace("version", kVersion);
  json::Value::Array endedIds;
  for (std::int64_t id : ended) endedIds.emplace_back(id);
  root.emplace("ended", std::move(endedIds));
  // Written as null when nothing is open, because Parse insists on the member; "others" and
  // "offer" may be left out.
  root.emplace("open", open.has_value() ? EntryValue(*open) : json::Value());
  if (!others.empty()) {
    json::Value::Array kept;
    for (const Entry& entry : others) kept.push_back(EntryValue(entry));
    root.emplace("others", std::move(kept));
  }
  if (offer.has_value()) {
    json::Value::Object kept;
    kept.emplace("entry", EntryValue(offer->entry));
    kept.emplace("away", offer->away);
    root.emplace("offer", std::move(kept));
  }
  // Only finite numbers go in, so the encoding cannot fail.
  Result<std::string> text = json::Encode(json::Value(std::move(root)));
  return text ? *text : std::string();
}

// Everything is decoded into locals and handed over at the end, so a failure leaves the outputs
// untouched. `others` and `offer` may be null, though their members are still checked; `open` and
// `ended` must not be.
Status Parse(std::string_view text, std::optional<Entry>* open, std::deque<std::int64_t>* ended,
             std::vector<Entry>* others, std::optional<Offer>* offer) {
  Result<json::Value> parsed = json::Parse(text, json::Mode::kWholeText);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return Errorf("not an object");
  const json::Value::Object& root = parsed->as_object();
  const json::Value* version = Member(root, "version");
  if (version == nullptr || !version->is_number() || version->as_number() != kVersion) {
    return Errorf("unknown version");
  }
  std::deque<std::int64_t> endedIds;
  const json::Value* endedValue = Member(root, "ended");
  if (endedValue == nullptr || !endedValue->is_array()) return Errorf("ended is missing");
  for (const json::Value& id : endedValue->as_array()) {
    Result<std::int64_t> gameId = IntegerFrom(id, "ended game");
    if (!gameId) return gameId.error();
    endedIds.push_back(*gameId);
  }
  std::optional<Entry> entry;
  const json::Value* openValue = Member(root, "open");
  if (openValue == nullptr) return Errorf("open is missing");
  if (!openValue->is_null()) {
    Result<Entry> decoded = EntryFrom(*openValue);
    if (!decoded) return decoded.error();
    entry = std::move(*decoded);
  }
  std::vector<Entry> kept;
  if (const json::Value* othersValue = Member(root, "others")) {
    if (!othersValue->is_array()) return Errorf("others is not a list");
    for (const json::Value& value : othersValue->as_array()) {
      Result<Entry> decoded = EntryFrom(value);
      if (!decoded) return decoded.error();
      // Claim finds these entries by account, so one without a puuid could not be matched to
      // anybody.
      if (decoded->puuid.empty()) return Errorf("another account's entry names no account");
      kept.push_back(std::move(*decoded));
    }
  }
  std::optional<Offer> keptOffer;
  if (const json::Value* offerValue = Member(root, "offer")) {
    if (!offerValue->is_object()) return Errorf("offer is not an object");
    const json::Value* offerEntry = Member(offerValue->as_object(), "entry");
    const json::Value* away = Member(offerValue->as_object(), "away");
    if (offerEntry == nullptr || away == nullptr || !away->is_bool()) {
      return Errorf("offer is incomplete");
    }
    Result<Entry> decoded = EntryFrom(*offerEntry);
    if (!decoded) return decoded.error();
    // Offers passed to Record or Close therefore need atEnd set: neither checks it, and the next
    // Open would refuse the whole file.
    if (!decoded->atEnd.has_value()) return Errorf("offer holds no settings of the game's end");
    keptOffer = Offer{std::move(*decoded), away->as_bool()};
  }
  *open = std::move(entry);
  *ended = std::move(endedIds);
  if (others != nullptr) *others = std::move(kept);
  if (offer != nullptr) *offer = std::move(keptOffer);
  return OkStatus();
}

Journal::Journal() : now_(SystemNow) {}

// Gives a usable journal in every case: a file that cannot be read or parsed is logged and treated
// as empty. Functions left empty fall back to the real file and clock.
Journal Journal::Open(std::string path, ReadFn read, WriteFn write, ClockFn now) {
  Journal journal;
  journal.path_ = std::move(path);
  journal.write_ = write ? std::move(write) : WriteFn(WriteFile);
  if (now) journal.now_ = std::move(now);
  if (!read) read = ReadFile;
  // Without a path the journal lives in memory only; write() skips the file likewise.
  if (journal.path_.empty()) return journal;

  Result<std::string> text = read(journal.path_);
  if (!text) {
    plog::Infof("Ignoring %s, which cannot be read: %s\n", journal.path_, text.error().message());
    return journal;
  }
  // No file yet, or an empty one: nothing worth a log line.
  if (text->empty()) return journal;
  if (Status parsed =
          Parse(*text, &journal.open_, &journal.ended_, &journal.others_, &journal.offer_);
      !parsed) {
    plog::Infof(
        "Ignoring %s, which is damaged or of another version (%s); the next game replaces it\n",
        journal.path_, parsed.error().message());
    journal.open_.reset();
    journal.ended_.clear();
    journal.others_.clear();
    journal.offer_.reset();
    return journal;
  }
  // Set after a full parse only. Recording, restoring or closing clears the mark on the open
  // entry.
  journal.inherited_ = journal.open_.has_value();
  journal.offerInherited_ = journal.offer_.has_value();
  return journal;
}

// Id 0 means that the id is unknown, so it matches no finished game.
bool Journal::Ended(std::int64_t gameId) const {
  return gameId != 0 && std::find(ended_.begin(), ended_.end(), gameId) != ended_.end();
}

// Makes the open entry that of `puuid`: an entry of another account is set aside, then one kept
// for this account is brought back. With A's entry open and none kept, claiming for B leaves
// nothing open, and claiming for A again returns it. An open entry that names no account stays
// where it is.
void Journal::Claim(const std::string& puuid) {
  if (puuid.empty()) return;
  bool moved = false;
  if (open_.has_value() && !open_->puuid.empty() && open_->puuid != puuid) {
    others_.push_back(std::move(*open_));
    while (others_.size() > kOtherAccountsKept) others_.erase(others_.begin());
    // Moving from the value leaves the optional engaged, so without this reset the search below
    // would be skipped.
    open_.reset();
    moved = true;
  }
  if (!open_.has_value()) {
    for (auto it = others_.begin(); it != others_.end(); ++it) {
      if (it->puuid != puuid) continue;
      open_ = std::move(*it);
      // This invalidates the iterator, so the loop has to end here.
      others_.erase(it);
      // Its end was not seen by this account's watcher.
      inherited_ = true;
      moved = true;
      break;
    }
  }
  if (puuid != announcedFor_) {
    // Once for each account that this run sees.
    announcedFor_ = puuid;
    for (const Entry& other : others_) {
      // An entry of this same account can still be in the list when open_ was already taken, as
      // the search is then skipped.
      if (other.puuid == puuid) continue;
      plog::Infof(
          "Orvik's record of the %s with %s belongs to another account; it is kept for that "
          "account\n",
          other.stage == Moment::kRunning ? "game" : "champion select", other.champion);
    }
  }
  if (moved) write();
}

// The first test that matches decides, so their order is part of the result. Id 0 stands for
// unknown throughout.
Verdict Journal::Judge(std::string_view phase, std::int64_t gameId) const {
  const Moment moment = MomentOf(phase);
  // An after-game step under way is finished at the first look.
  if (open_.has_value() && open_->ending) return Verdict::kOver;
  // Has to come before the test for an open entry: a late "EndOfGame" of a game already closed
  // would otherwise be judged kNew.
  if (moment != Moment::kNoGame && Ended(gameId)) return Verdict::kStale;
  if (!open_.has_value()) return Verdict::kNew;
  if (moment == Moment::kNoGame) {
    // No session at all (a 404, a deletion) while a game runs may be a
    // client that restarts; any other phase outside a game is its end.
    const bool noSession = phase.empty() || phase == "None";
    // With a running game, an empty phase gives kAway but "Lobby" gives kOver; an entry still in
    // champion select is over in both cases.
    return noSession && open_->stage == Moment::kRunning ? Verdict::kAway : Verdict::kOver;
  }

  const Entry& entry = *open_;
  if (gameId != 0 && entry.gameId != 0) {
    if (gameId != entry.gameId) {
      // The end of another game says nothing of this one; the start of
      // another means that this one is over.
      return moment == Moment::kOver ? Verdict::kStale : Verdict::kOver;
    }
    // Relies on Moment's values being ordered as a game runs. With the same id, "ChampSelect"
    // after the game began is a late report; without ids, the same phase is taken below for a new
    // select.
    if (moment < entry.stage) return Verdict::kStale;
    return moment == Moment::kOver ? Verdict::kOver : Verdict::kCurrent;
  }
  // Without both ids, only the course of a game tells: a moment before the
  // entry's stage is a new champion select.
  if (moment == Moment::kOver || moment < entry.stage) return Verdict::kOver;
  return Verdict::kCurrent;
}

// The caller's time is overwritten. Restore stores the entry and does the single write.
void Journal::Record(Entry entry) {
  entry.time = now_();
  // The offer stands until the next game starts: a champion select (one
  // that may end in a dodge) leaves it.
  if (entry.stage == Moment::kRunning) {
    offer_.reset();
    offerInherited_ = false;
  }
  Restore(std::move(entry));
}

// Unlike the overload above, this sets the offer even when the entry is a running game. Both go
// out in one write, so the file does not show the new entry without its offer.
void Journal::Record(Entry entry, Offer offer) {
  entry.time = now_();
  // One clock reading serves both, so their times are equal.
  offer.entry.time = entry.time;
  offer_ = std::move(offer);
  offerInherited_ = false;
  Restore(std::move(entry));
}

// Hands out the offer found in the file at most once. It stays in offer_, and so in the file,
// until a new offer or the next running game replaces or clears it.
std::optional<Offer> Journal::TakeInheritedOffer() {
  if (!offerInherited_) return std::nullopt;
  offerInherited_ = false;
  return offer_;
}

// Keeps the entry's own time, unlike Record. Passing nullopt drops the open entry without noting
// its game as ended, unlike Close.
void Journal::Restore(std::optional<Entry> entry) {
  open_ = std::move(entry);
  inherited_ = false;
  write();
}

// With nothing open and no offer there is nothing to change, and the file is not written.
void Journal::Close(std::optional<Offer> offer) {
  if (!open_.has_value() && !offer.has_value()) return;
  // Only a running game with a known id is noted, and once. Noting a champion select's id would
  // make Judge answer kStale to a game that goes on under that id.
  if (open_.has_value() && open_->stage == Moment::kRunning && open_->gameId != 0 &&
      !Ended(open_->gameId)) {
    ended_.push_back(open_->gameId);
    while (ended_.size() > kEndedGamesKept) ended_.pop_front();
  }
  // Comes after the id was noted above, which reads the entry.
  open_.reset();
  inherited_ = false;
  // Without a new offer, an earlier one stands.
  if (offer.has_value()) {
    offer->entry.time = now_();
    offer_ = std::move(offer);
    offerInherited_ = false;
  }
  write();
}

// Replaces the file with the full state. A failure is not passed to the caller: memory keeps the
// change, and the next write carries it along.
void Journal::write() {
  if (path_.empty()) return;
  Status written = write_(path_, Serialize(open_, ended_, others_, offer_));
  if (!written) {
    // Logs the first of a row of failures only; a write that succeeds arms the message again.
    if (!writeFailureLogged_) {
      plog::ErrorfWithBackup("Unable to write %s: %s\n", path_, written.error().message());
      writeFailureLogged_ = true;
    }
    return;
  }
  writeFailureLogged_ = false;
}

}  // namespace orvik::journal
