/*
 * Carries a change of the default over to the saved sets and takes it back, using a record file
 * that lets either be resumed. The record keeps each touched file's text before and after the
 * step, and is written as begun before the first file changes and as done after the last. Undo and
 * recovery compare a file's present text with those two to tell what was written, not reached or
 * changed since. SaveDefault settles an unfinished step, plans, then writes through RunStep;
 * UndoDefault and RecoverStep work from the record. Lists of steps run from oldest to newest.
 */
#include "defaults/step.h"

#include <utility>

#include "json/parse.h"
#include "json/value.h"
#include "json/writer.h"
#include "plog/plog.h"
#include "settingsdb/directory.h"
#include "settingsdb/file_name.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"

namespace orvik::defaults {
namespace {

using gamesettings::GameSettings;
using settingsdb::kDefaultName;

// ParseSteps accepts this number alone. Raising it makes existing records unreadable, and RunStep
// then replaces them, which drops their steps from "/undo default".
constexpr int kVersion = 1;

// These texts are part of the record's format: StepFrom finds a state by comparing with them, so a
// changed text makes records that hold the old one fail as unknown.
const char* StateName(StepState state) {
  switch (state) {
    case StepState::kBegun:
      return "begun";
    case StepState::kDone:
      return "done";
    case StepState::kUndoing:
      return "undoing";
    case StepState::kUndone:
      return "undone";
  }
  return "begun";
}

std::string RecordPath(settingsdb::SettingsDB& db) { return db.path() + "/" + kStepFileName; }

// The member names here and in FileChangeFrom must agree. An empty "before" means that nothing was
// stored under the name before the step.
json::Value FileChangeValue(const FileChange& change) {
  json::Value::Object object;
  object.emplace("name", json::Value(change.name));
  object.emplace("before", json::Value(change.before));
  object.emplace("after", json::Value(change.after));
  return json::Value(std::move(object));
}

Result<std::string> TextMember(const json::Value::Object& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end() || !found->second.is_string()) {
    return Errorf("no text \"%s\" in the record", name);
  }
  return found->second.as_string();
}

Result<FileChange> FileChangeFrom(const json::Value& value) {
  if (!value.is_object()) return Errorf("a file of the record is no object");
  const json::Value::Object& object = value.as_object();
  FileChange change;
  // Each key is paired with the address of the field it fills. The first missing or non-text
  // member ends the read, so a partly filled change is not returned.
  for (auto [name, field] : {std::pair{"name", &change.name}, std::pair{"before", &change.before},
                             std::pair{"after", &change.after}}) {
    Result<std::string> text = TextMember(object, name);
    if (!text) return text.error();
    *field = std::move(*text);
  }
  return change;
}

// The content of the set `name` as the store writes it; empty when nothing
// is stored under it.
Result<std::string> Content(settingsdb::SettingsDB& db, const std::string& name) {
  Result<std::optional<GameSettings>> set = db.GetSettings(name);
  if (!set) return set.error();
  // Matches the empty `before` of a file that did not exist, so callers can compare texts without
  // a separate case for absence.
  if (!set->has_value()) return std::string();
  // Encoded afresh rather than read as raw bytes, with the same encoder that PlanDefaultChange
  // uses for `before` and `after`. The comparisons for equality in TakeBack and CarryOut depend on
  // that.
  return gamesettings::EncodeGameSettings(**set);
}

// Stores `content` (a canonical encoding) under `name`.
Status PutContent(settingsdb::SettingsDB& db, const std::string& name, const std::string& content) {
  // Decoded before the store is touched, so a damaged text in the record ends in an error and
  // leaves the set as it is.
  Result<std::optional<GameSettings>> decoded =
      gamesettings::DecodeGameSettings(content, json::Mode::kWholeText);
  if (!decoded) return Errorf("the record of %s is damaged: %s", name, decoded.error().message());
  return db.PutSettings(name, *decoded);
}

// Puts the set `name` back to `before`: through its history when the newest
// generation is that content (so the history holds no extra generation for
// the step and its undo), else by saving it again.
Status PutBack(settingsdb::SettingsDB& db, const std::string& name, const std::string& before) {
  // The step created this file, so going back means deleting it. The returned bool is not looked
  // at: a file that is already gone is the wanted result too.
  if (before.empty()) {
    Result<bool> deleted = db.DeleteSettings(name);
    return deleted ? OkStatus() : Status(deleted.error());
  }
  Result<std::vector<std::string>> generations =
      settingsdb::Generations(settingsdb::championToFileName(name));
  // The history is a shortcut here, not a requirement. If it cannot be listed or read, or its
  // newest generation differs from `before`, control falls through to the plain save at the end.
  if (generations && !generations->empty()) {
    Result<std::string> newest =
        settingsdb::fs::ReadWholeFile(generations->back(), settingsdb::kMaxSetFileBytes);
    if (newest && *newest == before) {
      Result<bool> undone = db.UndoSettings(name);
      if (!undone) return undone.error();
      if (*undone) return OkStatus();
    }
  }
  return PutContent(db, name, before);
}

// Takes the step `steps[i]`'s files back: the default when it holds the
// step's content, and each set that does. The record says undoing meanwhile,
// then undone.
Result<UndoReport> TakeBack(settingsdb::SettingsDB& db, std::vector<Step>& steps, size_t i) {
  // Recorded before the first file is touched. If the work stops midway, the record still says
  // undoing, and SaveDefault or RecoverStep runs this function again.
  steps[i].state = StepState::kUndoing;
  if (Status written = WriteSteps(db, steps); !written) return written.error();
  // WriteSteps takes its list by value, so the steps it drops to save space do not shift this
  // reference or the index `i`.
  const Step& step = steps[i];
  UndoReport report;
  Result<std::string> current = Content(db, step.defaultChange.name);
  if (!current) return current.error();
  // A default with any other text is left alone: either it is back already or it was changed after
  // the step.
  if (*current == step.defaultChange.after) {
    if (Status put = PutBack(db, step.defaultChange.name, step.defaultChange.before); !put) {
      return put.error();
    }
  }
  for (const FileChange& set : step.sets) {
    Result<std::string> held = Content(db, set.name);
    if (!held) return held.error();
    // This also covers sets that a step cut short had not reached yet. They count as put back, so
    // a repeated run reports the full number and not just the rest.
    if (*held == set.before) {
      report.putBack.push_back(set.name);  // put back already (an undo cut short)
      continue;
    }
    // Neither text matches, so the set was saved after the step, and that later save wins over the
    // undo.
    if (*held != set.after) {
      report.savedSince.push_back(set.name);
      continue;
    }
    if (Status put = PutBack(db, set.name, set.before); !put) return put.error();
    report.putBack.push_back(set.name);
  }
  // Reached only when no file failed. Any earlier return leaves the record at undoing, and a
  // second run passes over what is already back.
  steps[i].state = StepState::kUndone;
  if (Status written = WriteSteps(db, steps); !written) return written.error();
  return report;
}

// Saves every file of a recorded step that still holds its content before
// it; returns how many sets hold the step's content afterwards. `planned`:
// the files were read for the step just now, so each is written without
// reading it again.
// A write refused: `name` (empty when nothing was written yet) is the file.
Result<size_t> CarryOut(settingsdb::SettingsDB& db, const Step& step, bool planned,
                        std::string* refused = nullptr) {
  // With `planned` the recorded `before` stands in for a read, so the caller must have read the
  // files just before. RecoverStep passes false, because some files may hold `after` by then.
  Result<std::string> current = planned ? Result<std::string>(step.defaultChange.before)
                                        : Content(db, step.defaultChange.name);
  if (!current) return current.error();
  // The default goes first, and RunStep relies on it: a refusal here means that no set has been
  // changed. A default that already holds `after` is not saved a second time.
  if (*current != step.defaultChange.after) {
    if (Status put = PutContent(db, step.defaultChange.name, step.defaultChange.after); !put) {
      // Set for refused writes alone; a failed read returns its error and leaves `refused` as it
      // was.
      if (refused != nullptr) *refused = step.defaultChange.name;
      return put.error();
    }
  }
  size_t following = 0;
  for (const FileChange& set : step.sets) {
    Result<std::string> held = planned ? Result<std::string>(set.before) : Content(db, set.name);
    if (!held) return held.error();
    // For sets holding `after`, `before` and some third text, the first is counted, the second
    // written and counted, and the third left alone, so the result is 2.
    if (*held == set.after) {
      ++following;
    } else if (*held == set.before) {
      if (Status put = PutContent(db, set.name, set.after); !put) {
        if (refused != nullptr) *refused = set.name;
        return put.error();
      }
      ++following;
    }
  }
  return following;
}

json::Value StepValue(const Step& step) {
  json::Value::Object object;
  object.emplace("state", json::Value(std::string(StateName(step.state))));
  object.emplace("default", FileChangeValue(step.defaultChange));
  json::Value::Array sets;
  sets.reserve(step.sets.size());
  for (const FileChange& set : step.sets) sets.push_back(FileChangeValue(set));
  object.emplace("sets", json::Value(std::move(sets)));
  return json::Value(std::move(object));
}

// Accepts what StepValue writes, both for the root of the record and for an entry of "earlier".
// Members it does not ask for, such as "version", are ignored.
Result<Step> StepFrom(const json::Value::Object& object) {
  Step step;
  Result<std::string> state = TextMember(object, "state");
  if (!state) return state.error();
  // A flag is needed because `step.state` holds some value from the start and could not show that
  // no text matched.
  bool known = false;
  for (StepState s :
       {StepState::kBegun, StepState::kDone, StepState::kUndoing, StepState::kUndone}) {
    if (*state == StateName(s)) {
      step.state = s;
      known = true;
    }
  }
  if (!known) return Errorf("unknown state \"%s\" in the record", *state);
  auto defaults = object.find("default");
  if (defaults == object.end()) return Errorf("no default in the record");
  Result<FileChange> defaultChange = FileChangeFrom(defaults->second);
  if (!defaultChange) return defaultChange.error();
  step.defaultChange = std::move(*defaultChange);
  auto sets = object.find("sets");
  if (sets == object.end() || !sets->second.is_array()) return Errorf("no sets in the record");
  for (const json::Value& value : sets->second.as_array()) {
    Result<FileChange> set = FileChangeFrom(value);
    if (!set) return set.error();
    step.sets.push_back(std::move(*set));
  }
  return step;
}

// The index of the newest step not taken back (one left begun or undoing
// counts), or nothing.
std::optional<size_t> NewestStanding(const std::vector<Step>& steps) {
  // Counts from size down to 1 and uses i - 1, since an unsigned index counted down to 0 would
  // wrap. For done, done, undone it returns 1, so repeated undos walk back through the steps.
  for (size_t i = steps.size(); i > 0; --i) {
    if (steps[i - 1].state != StepState::kUndone) return i - 1;
  }
  return std::nullopt;
}

std::string CountOfSets(size_t n) { return n == 1 ? "1 set" : fmt::sprintf("%d sets", n); }

}  // namespace

// The newest step lies directly in the root and the others in "earlier". Steps A, B and C give a
// root with the members of C and the version, and "earlier" with A and B. An empty list gives a
// version alone, which ParseSteps refuses; WriteSteps removes the file instead.
std::string SerializeSteps(const std::vector<Step>& steps) {
  json::Value::Object root;
  if (!steps.empty()) root = StepValue(steps.back()).as_object();
  root.emplace("version", json::Value(static_cast<double>(kVersion)));
  if (steps.size() > 1) {
    json::Value::Array earlier;
    for (size_t i = 0; i + 1 < steps.size(); ++i) earlier.push_back(StepValue(steps[i]));
    root.emplace("earlier", json::Value(std::move(earlier)));
  }
  Result<std::string> text = json::Encode(json::Value(std::move(root)));
  return text ? std::move(*text) : std::string();  // only texts and a small integer: never fails
}

std::string SerializeStep(const Step& step) { return SerializeSteps({step}); }

// Restores the order oldest to newest by reading "earlier" first and the root last. One bad entry
// fails the whole record. A success holds at least the root's step, which the back() in ParseStep
// relies on.
Result<std::vector<Step>> ParseSteps(std::string_view text) {
  Result<json::Value> parsed = json::Parse(text, json::Mode::kWholeText);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return Errorf("the record is no object");
  const json::Value::Object& root = parsed->as_object();
  auto version = root.find("version");
  if (version == root.end() || !version->second.is_number() ||
      version->second.as_number() != kVersion) {
    return Errorf("the record is of another version");
  }
  std::vector<Step> steps;
  if (auto earlier = root.find("earlier"); earlier != root.end()) {
    if (!earlier->second.is_array()) return Errorf("the earlier steps of the record are no list");
    for (const json::Value& value : earlier->second.as_array()) {
      if (!value.is_object()) return Errorf("an earlier step of the record is no object");
      Result<Step> step = StepFrom(value.as_object());
      if (!step) return step.error();
      steps.push_back(std::move(*step));
    }
  }
  Result<Step> newest = StepFrom(root);
  if (!newest) return newest.error();
  steps.push_back(std::move(*newest));
  return steps;
}

Result<Step> ParseStep(std::string_view text) {
  Result<std::vector<Step>> steps = ParseSteps(text);
  if (!steps) return steps.error();
  return std::move(steps->back());
}

// No file is an empty list, while an unreadable or damaged one is an error. The callers differ on
// that error: RunStep replaces the record, UndoDefault reports no step, and RecoverStep passes it
// on.
Result<std::vector<Step>> ReadSteps(settingsdb::SettingsDB& db) {
  const std::string path = RecordPath(db);
  Result<bool> exists = settingsdb::fs::PathExists(path);
  if (!exists) return exists.error();
  if (!*exists) return std::vector<Step>();
  Result<std::string> text = settingsdb::fs::ReadWholeFile(path, kMaxStepFileBytes);
  if (!text) return text.error();
  Result<std::vector<Step>> steps = ParseSteps(*text);
  if (!steps) return Errorf("%s is damaged: %s", kStepFileName, steps.error().message());
  return steps;
}

// Works on its own copy, so what is dropped here for space stays in the caller's list. An empty
// list is stored as no file at all, which ReadSteps reads back as empty.
Status WriteSteps(settingsdb::SettingsDB& db, std::vector<Step> steps) {
  if (steps.empty()) {
    Result<bool> exists = settingsdb::fs::PathExists(RecordPath(db));
    if (!exists) return exists.error();
    return *exists ? settingsdb::fs::RemoveFile(RecordPath(db)) : OkStatus();
  }
  // Erases from the front, where the oldest steps are: with two steps too many, the first two go.
  if (steps.size() > kStepsKept) {
    steps.erase(steps.begin(), steps.end() - static_cast<std::ptrdiff_t>(kStepsKept));
  }
  std::string text = SerializeSteps(steps);
  // Over the budget, the oldest steps go one at a time, with the text built anew after each. The
  // newest is kept even if it exceeds the budget alone; for it only the hard limit below counts.
  while (steps.size() > 1 && text.size() > kStepRecordBudget) {
    steps.erase(steps.begin());
    text = SerializeSteps(steps);
  }
  // A record that could not be read back could not finish the step.
  if (text.size() > kMaxStepFileBytes) {
    // RunStep writes the record before any settings file, so this refusal comes while the default
    // and the sets are still unchanged.
    return Errorf("the change reaches too many sets to be recorded in %s (%d bytes, at most %d)",
                  kStepFileName, text.size(), kMaxStepFileBytes);
  }
  return settingsdb::fs::WriteFileAtomically(RecordPath(db), text, settingsdb::filePerms);
}

Result<std::optional<Step>> ReadStep(settingsdb::SettingsDB& db) {
  Result<std::vector<Step>> steps = ReadSteps(db);
  if (!steps) return steps.error();
  if (steps->empty()) return std::optional<Step>();
  return std::optional<Step>(std::move(steps->back()));
}

// Overwrites the newest step instead of adding one. If the record is missing or cannot be read,
// the new one holds this step alone.
Status WriteStep(settingsdb::SettingsDB& db, const Step& step) {
  Result<std::vector<Step>> steps = ReadSteps(db);
  std::vector<Step> record = steps ? std::move(*steps) : std::vector<Step>();
  if (record.empty()) {
    record.push_back(step);
  } else {
    record.back() = step;
  }
  return WriteSteps(db, std::move(record));
}

// Reads the store and writes nothing to it; the returned step lists the writes for RunStep to
// make. `report` must not be null. A set that cannot be read or encoded is left out of the step
// without failing the plan.
Result<Step> PlanDefaultChange(settingsdb::SettingsDB& db, const GameSettings& newDefault,
                               StepReport* report) {
  Result<std::optional<GameSettings>> oldDefault = db.GetDefaultSettings();
  if (!oldDefault) return oldDefault.error();
  Result<std::string> after = gamesettings::EncodeGameSettings(newDefault);
  if (!after) return after.error();
  Step step;
  step.defaultChange.name = std::string(kDefaultName);
  // Without a stored default `before` stays empty, and PutBack later takes that as an order to
  // delete.
  if (oldDefault->has_value()) {
    Result<std::string> before = gamesettings::EncodeGameSettings(**oldDefault);
    if (!before) return before.error();
    step.defaultChange.before = std::move(*before);
  }
  step.defaultChange.after = std::move(*after);
  report->oldDefault = *oldDefault;
  report->newDefault = newDefault;
  report->changes = DefaultChanges(*oldDefault, newDefault);
  // The first default reaches no set: the sets were never laid over one.
  if (!oldDefault->has_value() || report->changes.empty()) return step;

  const std::optional<GameSettings> fresh(newDefault);
  Result<std::vector<settingsdb::StoredSet>> sets = db.ListSettings();
  if (!sets) return sets.error();
  for (const settingsdb::StoredSet& stored : *sets) {
    // The default is already in the step as defaultChange; as a set it would be written twice.
    if (stored.name == kDefaultName) continue;
    Result<std::optional<GameSettings>> set = db.GetSettings(stored.name);
    // An unreadable set is logged and reported, while one that is listed but has no content is
    // passed over silently.
    if (!set || !set->has_value()) {
      if (!set) {
        plog::ErrorfWithBackup("The set \"%s\" cannot be read, so the new default leaves it: %s\n",
                               stored.name, set.error().message());
        report->unreadable.push_back(stored.name);
      }
      continue;
    }
    Carried carried = Carry(*oldDefault, fresh, report->changes, **set);
    // Noted before the test for a change, so a set that keeps its own value and takes nothing from
    // the new default is still named in the report.
    for (const SettingKey& key : carried.ownKept) report->ownKept[key].push_back(stored.name);
    if (!carried.changed) continue;
    Result<std::string> before = gamesettings::EncodeGameSettings(**set);
    Result<std::string> changed = gamesettings::EncodeGameSettings(carried.after);
    if (!before || !changed) {
      report->unreadable.push_back(stored.name);
      continue;
    }
    report->followed.push_back(stored.name);
    // Both texts go into the record, as undo restores `before` and recovery may still have to
    // write `after`.
    step.sets.push_back({stored.name, std::move(*before), std::move(*changed)});
  }
  return step;
}

// An error means that the default was refused or the record could not be written. A StepFailure
// means that a set was refused after the default had been written. An empty optional means that
// the whole step went through. The step must come fresh from PlanDefaultChange, as the files are
// not read again.
Result<std::optional<StepFailure>> RunStep(settingsdb::SettingsDB& db, Step step) {
  // A record that cannot be read is replaced: it names no step to undo.
  Result<std::vector<Step>> read = ReadSteps(db);
  if (!read)
    plog::ErrorfWithBackup("Replacing the record of the default: %s\n", read.error().message());
  std::vector<Step> steps = read ? std::move(*read) : std::vector<Step>();
  // What was taken back (or never settled) is no step to undo any more.
  while (!steps.empty() && steps.back().state != StepState::kDone) steps.pop_back();
  // The record without the new step, for use when the step comes to nothing. If it is empty,
  // writing it removes the record file.
  const std::vector<Step> before = steps;
  step.state = StepState::kBegun;
  steps.push_back(std::move(step));
  if (Status written = WriteSteps(db, steps); !written) {
    return Errorf("unable to record the change of the default: %s", written.error().message());
  }
  std::string refused;
  Result<size_t> carried = CarryOut(db, steps.back(), /*planned=*/true, &refused);
  if (!carried) {
    // CarryOut writes the default before the sets, so a refusal under the default's name means
    // there is no file to take back.
    if (refused.empty() || refused == kDefaultName) {
      // Nothing was written: the step goes from the record.
      (void)WriteSteps(db, before);
      return carried.error();
    }
    // Starts with takenBack false and is flipped only after TakeBack succeeds.
    StepFailure failure{refused, carried.error().message(), false, ""};
    // Works on a half-written step: if B of A, B and C was refused, the default and A hold `after`
    // and are put back, while B and C still hold `before` and are just counted.
    Result<UndoReport> undone = TakeBack(db, steps, steps.size() - 1);
    // The record on disk then still says begun or undoing, so a later RecoverStep or SaveDefault
    // finds the step unsettled.
    if (!undone) {
      failure.takeBackCause = undone.error().message();
      return std::optional<StepFailure>(std::move(failure));
    }
    failure.takenBack = true;
    // Taken back whole: the record is as it was before the step.
    (void)WriteSteps(db, before);
    return std::optional<StepFailure>(std::move(failure));
  }
  // Set after the last file is written. If recording it fails, the files hold the new texts while
  // the record says begun, a state that UndoDefault and RecoverStep both accept.
  steps.back().state = StepState::kDone;
  if (Status written = WriteSteps(db, steps); !written) {
    return Errorf("unable to record the change of the default: %s", written.error().message());
  }
  return std::optional<StepFailure>();
}

// Settles the last step, plans and runs, in that order. A refused set arrives in `report.failure`
// and not as an error, so callers have to look at both.
Result<StepReport> SaveDefault(settingsdb::SettingsDB& db, const GameSettings& newDefault) {
  // Settled before the plan reads the files: a take-back left half done
  // changes them.
  if (Result<std::vector<Step>> steps = ReadSteps(db); steps && !steps->empty()) {
    if (steps->back().state == StepState::kUndoing) {
      if (Result<UndoReport> undone = TakeBack(db, *steps, steps->size() - 1); !undone) {
        return undone.error();
      }
    } else if (steps->back().state == StepState::kBegun) {
      // RunStep drops trailing steps that are not done, so a begun one is marked done here to
      // remain open to undo. Its missing writes are not made up for; TakeBack counts sets that
      // still hold `before` as put back.
      steps->back().state = StepState::kDone;
      if (Status written = WriteSteps(db, *steps); !written) return written.error();
    }
  }
  StepReport report;
  Result<Step> step = PlanDefaultChange(db, newDefault, &report);
  if (!step) return step.error();
  // The same default again is no change: the last step stays the one that
  // "/undo default" takes back.
  if (step->defaultChange.before == step->defaultChange.after) return report;
  Result<std::optional<StepFailure>> ran = RunStep(db, std::move(*step));
  if (!ran) return ran.error();
  report.failure = std::move(*ran);
  return report;
}

// An empty optional means that no recorded step was taken back: the record is unreadable, has no
// standing step, or no longer fits the present default.
Result<std::optional<UndoReport>> UndoDefault(settingsdb::SettingsDB& db) {
  Result<std::vector<Step>> steps = ReadSteps(db);
  if (!steps) {
    // A record that cannot be read must not stand in the way of the
    // default's own undo; the next change of the default replaces it.
    plog::ErrorfWithBackup("Undoing the default alone: %s\n", steps.error().message());
    return std::optional<UndoReport>();
  }
  // Not necessarily the last entry: after one undo of two steps the list is done, undone, and this
  // gives 0.
  const std::optional<size_t> i = NewestStanding(*steps);
  if (!i) return std::optional<UndoReport>();
  const Step& step = (*steps)[*i];
  Result<std::string> current = Content(db, std::string(kDefaultName));
  if (!current) return current.error();
  // A step left unsettled (begun: its record could not be marked done;
  // undoing: its take-back stopped) may not have reached the default yet.
  const bool unsettled = step.state != StepState::kDone;
  // A default that differs from the step's result was changed later, and the step must not be
  // undone beneath it. An unsettled step may also find `before`; TakeBack then leaves the default
  // and puts back the sets.
  if (*current != step.defaultChange.after &&
      !(unsettled && *current == step.defaultChange.before)) {
    return std::optional<UndoReport>();
  }
  Result<UndoReport> report = TakeBack(db, *steps, *i);
  if (!report) return report.error();
  return std::optional<UndoReport>(std::move(*report));
}

// Finishes or takes back a step that was cut short and returns the sentence to show for it, or
// nothing when the last step is settled.
Result<std::optional<std::string>> RecoverStep(settingsdb::SettingsDB& db) {
  Result<std::vector<Step>> read = ReadSteps(db);
  if (!read) return read.error();
  std::vector<Step> steps = std::move(*read);
  if (steps.empty()) return std::optional<std::string>();
  Step& step = steps.back();
  if (step.state == StepState::kDone || step.state == StepState::kUndone) {
    return std::optional<std::string>();
  }
  if (step.state == StepState::kUndoing) {
    // The take-back runs from the start again. Sets restored the first time hold `before` and are
    // counted without another write.
    Result<UndoReport> undone = TakeBack(db, steps, steps.size() - 1);
    if (!undone) return undone.error();
    return std::optional<std::string>(fmt::sprintf(
        "Taking a change of your default back was cut short; it is taken back now: your default "
        "and %s are as they were before it",
        CountOfSets(undone->putBack.size())));
  }
  Result<std::string> current = Content(db, step.defaultChange.name);
  if (!current) return current.error();
  // Either text shows that nobody else changed the default, so going forward is right. If the
  // default and Zed hold `after` and Yasuo `before`, only Yasuo is written and the count is 2.
  if (*current == step.defaultChange.before || *current == step.defaultChange.after) {
    Result<size_t> following = CarryOut(db, step, /*planned=*/false);
    if (!following) return following.error();
    // `step` refers into `steps`, so this changes the list that the next line writes.
    step.state = StepState::kDone;
    if (Status written = WriteSteps(db, steps); !written) return written.error();
    return std::optional<std::string>(fmt::sprintf(
        "A change of your default was cut short while your new default was reaching your saved "
        "sets; that is finished now: %s follow%s it (\"/undo default\" takes the whole change "
        "back)",
        CountOfSets(*following), *following == 1 ? "s" : ""));
  }
  // The default was changed by hand since: the sets no longer follow it.
  Result<UndoReport> undone = TakeBack(db, steps, steps.size() - 1);
  if (!undone) return undone.error();
  // Speaks of the sets alone, because TakeBack leaves a default that does not hold the step's
  // text.
  return std::optional<std::string>(fmt::sprintf(
      "A change of your default was cut short while it was reaching your saved sets, and your "
      "default has changed since; the change is taken back: %s put back as they were before it",
      CountOfSets(undone->putBack.size())));
}

}  // namespace orvik::defaults
