/*
 * Replays the simulator's record into a model of the client's settings, then judges that model and
 * the run's own findings against the invariants. TakeRecordLine updates the model and the
 * counters; the checks report through Add, which queues a violation until TakeViolations hands it
 * out. Two flags link the groups: confirmed_ turns a changing PATCH during a game into a
 * violation, and put_back_given_up_ does the same for a PATCH with the default's marker. The model
 * is only as current as the last line taken, so the record must be drained before a start is
 * checked. Memory is judged apart, from looks at each process.
 */
#include "tests/e2e/soak_checker.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace orvik::e2e::soak {
namespace {

// Phases in which a game runs: its settings were read when it launched, and
// a PATCH now changes them under the player.
bool GameRuns(const std::string& phase) {
  return phase == "InProgress" || phase == "Reconnect" || phase == "WatchInProgress";
}

bool IsSocket(const std::string& target) { return target.starts_with("socket:"); }

// With `sockets` true this counts the sockets, with false everything else. Equal targets count one
// by one, so two descriptors open on the same file make 2.
long CountIf(const std::multiset<std::string>& targets, bool sockets) {
  return std::count_if(targets.begin(), targets.end(),
                       [&](const std::string& t) { return IsSocket(t) == sockets; });
}

// The descriptors other than sockets that came ("+") and went ("-"), for
// the violation's text (a file left open names itself).
std::string DescriptorChange(const std::multiset<std::string>& before,
                             const std::multiset<std::string>& now) {
  std::string text;
  auto list = [&](const std::multiset<std::string>& a, const std::multiset<std::string>& b,
                  const char* sign) {
    // set_difference needs both ranges sorted, which a multiset's iteration gives. It also
    // respects multiplicity: a target held once before and twice now is listed once.
    std::vector<std::string> only;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only));
    for (const std::string& target : only) {
      // The parentheses around sign + target make a std::string first; without them two plain char
      // pointers would meet in the sum, which does not compile.
      if (!IsSocket(target)) text += (text.empty() ? "" : ", ") + (sign + target);
    }
  };
  list(now, before, "+");
  list(before, now, "-");
  return text;
}

// dump() keeps the quotes of a string, so a value shows as "[z]" in a violation, and a key that
// was not there shows as none.
std::string Quoted(const Json& value) { return value.is_null() ? "none" : value.dump(); }

}  // namespace

bool Holds(const Json& client, const Json& set) {
  // A document that is not an object holds nothing and is held by nothing, so a null or unparsed
  // set counts as a mismatch instead of passing.
  if (!client.is_object() || !set.is_object()) return false;
  for (const auto& [section, values] : set.items()) {
    // A member of the set that is not a section of keys is passed over. Sections and keys that
    // only the client has are not looked at either, so Holds tests for a subset, not for equality.
    if (!values.is_object()) continue;
    const auto held = client.find(section);
    if (held == client.end() || !held->is_object()) return false;
    for (const auto& [key, value] : values.items()) {
      const auto at = held->find(key);
      if (at == held->end() || *at != value) return false;
    }
  }
  return true;
}

std::string MarkOf(const Json& settings) {
  if (!settings.is_object()) return "";
  const auto section = settings.find(kMarkerSection);
  if (section == settings.end() || !section->is_object()) return "";
  const auto mark = section->find(kMarkerKey);
  return mark != section->end() && mark->is_string() ? mark->get<std::string>() : "";
}

const Champion* ChampionOfMark(const std::string& mark) {
  for (const Champion& c : kPool) {
    // Champions without a first set have a null mark, and comparing a std::string with a null
    // pointer is undefined, so the null test has to come first. The default's marker belongs to no
    // champion and gives null as well.
    if (c.mark != nullptr && mark == c.mark) return &c;
  }
  return nullptr;
}

Checker::Checker(Json client) : settings_(std::move(client)) {}

void Checker::TakeRecordLine(const Json& line) {
  // value() throws on anything but an object, so other lines are dropped here.
  if (!line.is_object()) return;
  const std::string event = line.value("event", "");
  if (event == "request" && line.value("server", "") == "lcu") {
    const std::string method = line.value("method", "");
    const std::string path = line.value("path", "");
    const int status = line.value("status", 0);
    // Counted before the path is looked at, so that a fault on any of the client's endpoints is
    // included, not just one on the settings.
    if (line.contains("fault")) ++faults_[line.value("fault", "")];
    if (path == kSessionPath && method == "GET") ++session_reads_;
    if (path == kSavePath && method == "POST" && status == 204) ++saves_;
    if (path != kSettingsPath) return;
    // A PATCH may have gone in although its answer was lost: status 0 with "merged" true still
    // changes the model. Without the flag, status 0 leaves the model as it was.
    const bool merged = status == 200 || status == 204 || line.value("merged", false);
    if (method == "PATCH" && status == 500) ++refused_patches_;
    if (method == "PATCH" && merged) {
      ++patches_;
      if (status == 200 || status == 204) ++answered_patches_;
      // Parsing without exceptions gives a discarded value for bad text, which is not an object.
      // The PATCH has been counted by then, but the model stays as it was.
      Json body = Json::parse(line.value("body", ""), nullptr, false);
      if (!body.is_object()) return;
      // Judged by the marker in the body and before any comparison with the model: writing the
      // default counts here even when the client holds it already and nothing would change.
      if (put_back_given_up_ && MarkOf(body) == kDefaultMark) {
        Add("put-back", "the default was written in phase " + line.value("phase", "") +
                            " after its put-back was given up for the next champion select");
      }
      std::vector<std::string> changes;
      for (const auto& [section, values] : body.items()) {
        if (!values.is_object()) continue;
        for (const auto& [key, value] : values.items()) {
          // operator[] adds a missing section or key as null, so the first write of a key counts
          // as a change and reads "none -> ..." in the text.
          Json& held = settings_[section][key];
          if (held != value)
            changes.push_back(section + "." + key + " " + Quoted(held) + " -> " + Quoted(value));
          held = value;
        }
      }
      if (changes.empty()) return;
      ++changing_patches_;
      // The phase is the one stored in the line, not the one at the time of draining. A PATCH that
      // came in during the game is therefore still caught when its line is read after the end.
      const std::string phase = line.value("phase", "");
      if (confirmed_ && GameRuns(phase)) {
        std::string what = changes.front();
        // The text names the first change and counts the rest: three changed keys give the first
        // one "and 2 more".
        if (changes.size() > 1) what += " and " + std::to_string(changes.size() - 1) + " more";
        Add("patch", "a PATCH changed the client's settings in phase " + phase +
                         " after the game's set was confirmed (" + what + ")");
      }
    } else if (method == "GET" && status == 200) {
      ++settings_reads_;
      // Stores how many PATCHes had gone in when this read was answered. After two PATCHes and a
      // read it is 2; it stays -1 until the first answered read, and a caller can compare it with
      // patches() to see whether the latest write was read back.
      read_after_patch_ = patches_;
    }
  } else if (event == "request" && line.value("server", "") == "ddragon") {
    if (line.value("method", "") == "GET" && line.value("status", 0) == 200 &&
        line.value("path", "").ends_with("/champion.json")) {
      ++catalogue_reads_;
    }
  } else if (event == "stream") {
    const std::string what = line.value("what", "");
    // The typed default makes value() return an int64_t; a plain 0 would have it read the number
    // as an int.
    const int64_t connection = line.value("connection", int64_t{0});
    if (what == "subscribe") subscribed_.insert(connection);
    if (what == "end") subscribed_.erase(connection);
  } else if (event == "command") {
    std::istringstream words(line.value("line", ""));
    std::string verb, section, key;
    words >> verb;
    // A restart drops every subscription at once, so stream_up() turns false without waiting for
    // an "end" line per connection.
    if (verb == "restart") subscribed_.clear();
    if (verb != "set" && verb != "rebind") return;
    words >> section >> key;
    std::string value;
    // The value is the rest of the line because it may contain spaces: "[Alt] [e]" read with >>
    // would stop at "[Alt]". The blank left in front of it is removed next.
    std::getline(words, value);
    value.erase(0, value.find_first_not_of(' '));
    // The player's change goes straight into the model and no PATCH is counted, so it is never
    // taken for a write of orvik's. A later PATCH that undoes it does count as a change.
    settings_[section][key] = value;
  }
}

int64_t Checker::faults_taken(const std::string& kind) const {
  if (!kind.empty()) {
    // find() rather than operator[], which would insert the name and is not available in a const
    // method. A fault that never came counts 0.
    const auto it = faults_.find(kind);
    return it == faults_.end() ? 0 : it->second;
  }
  int64_t total = 0;
  for (const auto& [name, n] : faults_) total += n;
  return total;
}

// Only the confirmation is reset. The two put-back flags must outlive this call, since they carry
// a refused put-back from one episode into the next champion select.
void Checker::EpisodeBegins() { confirmed_ = false; }

void Checker::CheckStart(const std::string& champion, const Json& expected) {
  // The markers in the text can be equal: the set also fails when only another key differs from
  // what is expected.
  if (Holds(settings_, expected)) return;
  Add("start", "the client does not hold " + champion + "'s set (or the default) as the game " +
                   "starts (marker " + Quoted(MarkOf(settings_)) + ", expected " +
                   Quoted(MarkOf(expected)) + ")");
}

void Checker::StartConfirmed() {
  confirmed_ = true;
  // With the start confirmed the select's own set is in, so the ban on writing the default ends
  // here too, even if SelectSettled was not called.
  put_back_given_up_ = false;
}

void Checker::CheckDefaultStart(const std::string& champion, const std::string& why,
                                const Json& defaults, const Json& own, const Json& before) {
  if (Holds(settings_, defaults)) return;
  const std::string mark = MarkOf(settings_);
  std::string held = "marker " + Quoted(mark);
  // From here on the code only words the violation, which is already certain. The most telling
  // match comes first: the champion's own old set, then the previous champion's, then the
  // default's marker with changed values, for example "[x]" with one key rebound.
  if (own.is_object() && Holds(settings_, own)) {
    held = "its own set as its file held it before (" + held + ")";
  } else if (before.is_object() && Holds(settings_, before)) {
    held = "the set of the champion before it (" + held + ")";
  } else if (mark == MarkOf(defaults)) {
    held = "the default's marker with other values (the player's changes left in place)";
  }
  Add("start", "the game with " + champion + ", whose set cannot be used (" + why +
                   "), does not start with the default: the client holds " + held);
}

void Checker::StartNeverConfirmed(const std::string& champion, long waited_ms) {
  Add("patch", "the start of the game with " + champion +
                   " was never confirmed (its apply was not over within " +
                   std::to_string(waited_ms) + " ms)");
}

void Checker::CheckEnding(const EndingFacts& f) {
  // The order of these exits matters. A default that is back ends the matter whatever else
  // happened, and a put-back still being refused is postponed before the excuses below are
  // weighed, so that put_back_outlives_ is set for the next select.
  if (f.default_back) return;
  // Judged when the next champion select begins (PutBackOutlived).
  if (f.refused_into_next_select) {
    put_back_outlives_ = true;
    return;
  }
  if (f.changed_while_away) return;
  // Orvik wrote nothing in this episode and nothing was rebound while it
  // watched: what the client holds is not orvik's to put back.
  if (!f.wrote_in_episode && !f.rebound_watched) return;
  // Killed before it read what the game left: the next run finds a change
  // it cannot tell from the player's own after the game, and leaves it
  // once it has reported it.
  if (f.killed_before_end_read && f.reported_as_away) return;
  Add("ending", "after the " + f.kind + " the client does not hold the default within " +
                    std::to_string(f.limit_ms) + " ms (marker " + Quoted(MarkOf(f.client)) +
                    (f.rebound_watched ? ", a rebind made while orvik watched" : "") +
                    (f.killed_before_end_read ? ", orvik killed before its read at the end" : "") +
                    (f.refused_put_backs > 0
                         ? ", after " + std::to_string(f.refused_put_backs) + " refused put-backs"
                         : "") +
                    ")");
}

void Checker::PutBackOutlived(bool given_up, long waited_ms) {
  put_back_outlives_ = false;
  // Set even when orvik did not say that it gave up. The missing word is one violation, and a
  // default written during this select is then another.
  put_back_given_up_ = true;
  if (!given_up) {
    Add("put-back",
        "the refused put-back was not given up when the next champion select began "
        "(no word of it within " +
            std::to_string(waited_ms) + " ms)");
  }
}

void Checker::SelectSettled() { put_back_given_up_ = false; }

void Checker::CheckCatalogueReadAgain(const std::string& champion, bool pass_ended, bool read_again,
                                      long waited_ms) {
  // At most one violation: while the first pass has not ended, there is no next pass to judge.
  if (!pass_ended) {
    Add("catalogue", "the pass that met " + champion + " did not end after its game (within " +
                         std::to_string(waited_ms) + " ms)");
  } else if (!read_again) {
    Add("catalogue", "the pass after the one that met " + champion +
                         " did not read the catalogue again (within " + std::to_string(waited_ms) +
                         " ms)");
  }
}

void Checker::CheckReports(const ReportWindow& w) {
  const size_t n = w.headings.size();
  if (w.change_expected && n == 0) {
    Add("report", "the rebinds of the game with " + w.champion + " were not reported");
  } else if (w.change_expected && n > 1) {
    // Quotes the second heading, the one too many; it exists because n is above 1.
    Add("report", "the game with " + w.champion + " was reported " + std::to_string(n) +
                      " times: \"" + w.headings[1] + "\"");
  } else if (!w.change_expected && n > 0) {
    Add("report", "a change reported after the game with " + w.champion + ", which had none: \"" +
                      w.headings[0] + "\"");
  }
}

void Checker::CheckKept(const std::string& champion, const std::optional<Json>& kept,
                        const std::map<std::string, std::string>& rebinds) {
  for (const auto& [key, value] : rebinds) {
    // Each test shields the next: no file, no object or no section makes `saved` false before
    // value() is reached. The first rebind not saved ends the check, and with no rebinds nothing
    // is demanded of the file.
    const bool saved = kept && kept->is_object() && kept->contains(kMarkerSection) &&
                       (*kept)[kMarkerSection].is_object() &&
                       (*kept)[kMarkerSection].value(key, "") == value;
    if (!saved) {
      Add("report", "/keep did not save the rebind of " + key + " for " + champion);
      return;
    }
  }
}

void Checker::ExpectSet(const std::string& name, const Json& set) {
  // A later call for the same name replaces the earlier expectation, as each "/keep" overwrites
  // the file. Only the marker and the change keys present in the set are kept, so other keys in
  // the file may differ freely.
  Json& expected = expected_sets_[name];
  expected = Json::object();
  const std::string mark = MarkOf(set);
  expected[kMarkerSection][kMarkerKey] = mark;
  if (!set.contains(kMarkerSection) || !set[kMarkerSection].is_object()) return;
  for (const char* key : kChangeKeys) {
    const auto at = set[kMarkerSection].find(key);
    if (at != set[kMarkerSection].end()) expected[kMarkerSection][key] = *at;
  }
}

void Checker::CheckFiles(const std::map<std::string, std::optional<std::string>>& files) {
  for (const auto& [name, text] : files) {
    const std::string file = name + ".json";
    // Unreadable text becomes null and broken text a discarded value; the next test reports both.
    // Each file gives at most one violation, because every finding moves on to the next file.
    Json set = text ? Json::parse(*text, nullptr, false) : Json();
    if (!text || set.is_discarded() || !set.is_object()) {
      Add("files", file + (text ? " does not hold a settings document" : " cannot be read"));
      continue;
    }
    const std::string mark = MarkOf(set);
    if (name == "default" && mark != kDefaultMark) {
      Add("files", "default.json holds the set marked " + Quoted(mark));
      continue;
    }
    // Catches a mix-up even where no expectation was recorded. A set with a marker no champion
    // owns, such as one kept from the default, passes here and is told apart only by the
    // comparison below.
    if (const Champion* owner = ChampionOfMark(mark); owner != nullptr && name != owner->file) {
      Add("files", file + " holds " + owner->name + "'s set");
      continue;
    }
    const auto expected = expected_sets_.find(name);
    if (expected != expected_sets_.end() && !Holds(set, expected->second)) {
      Add("files", file + " holds a set other than the one last saved for it (marker " +
                       Quoted(mark) + ", expected " + Quoted(MarkOf(expected->second)) + ")");
    }
  }
  // The loop above sees only the files that are there, so a vanished one has to be looked for from
  // the expectations. A file present but unreadable was reported already and is not reported
  // again.
  for (const auto& [name, set] : expected_sets_) {
    if (!files.contains(name)) Add("files", name + ".json is gone");
  }
}

void Checker::CheckHistory(const std::string& name, const Json& before,
                           const std::optional<std::string>& newest) {
  if (!newest) {
    Add("files", "no history kept of " + name + ".json when it was overwritten");
    return;
  }
  // Compares whole documents, unlike Holds: the history must give back every key of the
  // overwritten set, and one key more or less is a violation.
  if (Json::parse(*newest, nullptr, false) != before) {
    Add("files", "the history of " + name + ".json lost the set before");
  }
}

void Checker::ProcessStarted() { looks_.clear(); }

void Checker::Look(const MemoryLook& look) {
  // Keeps the first look and the latest. Looks at 20000, 20500 and 20800 kB leave the first and
  // third, a growth of 800 kB.
  if (looks_.size() == 2) looks_.pop_back();
  looks_.push_back(look);
  if (looks_.size() >= 2) owed_measurement_ = false;
}

void Checker::ProcessEnded() {
  if (looks_.size() < 2) {
    // Not zero growth: not measured. The next process must be.
    ++unmeasured_;
    owed_measurement_ = true;
    looks_.clear();
    return;
  }
  ++measured_;
  // References into looks_, so the vector may be cleared only after the last use of them.
  const MemoryLook& first = looks_.front();
  const MemoryLook& last = looks_.back();
  const long hwm_growth = last.hwm_kb - first.hwm_kb;
  const long fd_growth = CountIf(last.descriptors, false) - CountIf(first.descriptors, false);
  const long socket_growth = CountIf(last.descriptors, true) - CountIf(first.descriptors, true);
  // The maxima start at 0 and span all processes, so one that shrank leaves them unchanged.
  max_hwm_growth_ = std::max(max_hwm_growth_, hwm_growth);
  max_fd_growth_ = std::max(max_fd_growth_, fd_growth);
  max_socket_growth_ = std::max(max_socket_growth_, socket_growth);
  if (hwm_growth >= 1024) Add("memory", "VmHWM grew by " + std::to_string(hwm_growth) + " kB");
  // Net growth decides: a file closed and another opened make 0 and pass. The text, when there is
  // one, lists both directions.
  if (fd_growth > 0) {
    Add("memory", "open descriptors grew by " + std::to_string(fd_growth) + " (" +
                      DescriptorChange(first.descriptors, last.descriptors) + ")");
  }
  // Four more sockets than at the first look still pass, the fifth does not.
  if (socket_growth > kPooledConnections) {
    Add("memory", "open sockets grew by " + std::to_string(socket_growth));
  }
  looks_.clear();
}

void Checker::RunEnded(int games) {
  // A process needs a warm-up and two looks: a run this long has room for
  // at least one.
  if (games >= 10 && measured_ == 0) {
    Add("memory", "no orvik process was looked at twice in " + std::to_string(games) + " games (" +
                      std::to_string(unmeasured_) + " ended before their second look)");
  }
}

void Checker::Add(const std::string& invariant, const std::string& detail) {
  // The totals in counts_ stay for the whole run, while pending_ is emptied by each
  // TakeViolations.
  ++counts_[invariant];
  pending_.push_back({invariant, detail});
}

std::vector<Violation> Checker::TakeViolations() { return std::exchange(pending_, {}); }

}  // namespace orvik::e2e::soak
