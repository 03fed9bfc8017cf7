#include "defaults/step.h"

#include <utility>

#include "json/parse.h"
#include "json/value.h"
#include "json/writer.h"
#include "plog/plog.h"
#include "settingsdb/file_name.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"

namespace orvik::defaults {
namespace {

using gamesettings::GameSettings;
using settingsdb::kDefaultName;

constexpr int kVersion = 1;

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
  if (!set->has_value()) return std::string();
  return gamesettings::EncodeGameSettings(**set);
}

// Stores `content` (a canonical encoding) under `name`.
Status PutContent(settingsdb::SettingsDB& db, const std::string& name, const std::string& content) {
  Result<std::optional<GameSettings>> decoded =
      gamesettings::DecodeGameSettings(content, json::Mode::kWholeText);
  if (!decoded) return Errorf("the record of %s is damaged: %s", name, decoded.error().message());
  return db.PutSettings(name, *decoded);
}

// Puts the set `name` back to `before`: through its history when the newest
// generation is that content (so the history holds no extra generation for
// the step and its undo), else by saving it again.
Status PutBack(settingsdb::SettingsDB& db, const std::string& name, const std::string& before) {
  if (before.empty()) {
    Result<bool> deleted = db.DeleteSettings(name);
    return deleted ? OkStatus() : Status(deleted.error());
  }
  Result<std::vector<std::string>> generations =
      settingsdb::Generations(settingsdb::championToFileName(name));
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

// Takes the step's files back: the default when it holds the step's content,
// and each set that does. The record says undoing meanwhile.
Result<UndoReport> TakeBack(settingsdb::SettingsDB& db, Step step) {
  step.state = StepState::kUndoing;
  if (Status written = WriteStep(db, step); !written) return written.error();
  UndoReport report;
  Result<std::string> current = Content(db, step.defaultChange.name);
  if (!current) return current.error();
  if (*current == step.defaultChange.after) {
    if (Status put = PutBack(db, step.defaultChange.name, step.defaultChange.before); !put) {
      return put.error();
    }
  }
  for (const FileChange& set : step.sets) {
    Result<std::string> held = Content(db, set.name);
    if (!held) return held.error();
    if (*held == set.before) {
      report.putBack.push_back(set.name);  // put back already (an undo cut short)
      continue;
    }
    if (*held != set.after) {
      report.savedSince.push_back(set.name);
      continue;
    }
    if (Status put = PutBack(db, set.name, set.before); !put) return put.error();
    report.putBack.push_back(set.name);
  }
  step.state = StepState::kUndone;
  if (Status written = WriteStep(db, step); !written) return written.error();
  return report;
}

// Saves every file of a recorded step that still holds its content before
// it; returns how many sets hold the step's content afterwards. `planned`:
// the files were read for the step just now, so each is written without
// reading it again.
Result<size_t> CarryOut(settingsdb::SettingsDB& db, const Step& step, bool planned) {
  Result<std::string> current = planned ? Result<std::string>(step.defaultChange.before)
                                        : Content(db, step.defaultChange.name);
  if (!current) return current.error();
  if (*current != step.defaultChange.after) {
    if (Status put = PutContent(db, step.defaultChange.name, step.defaultChange.after); !put) {
      return put.error();
    }
  }
  size_t following = 0;
  for (const FileChange& set : step.sets) {
    Result<std::string> held = planned ? Result<std::string>(set.before) : Content(db, set.name);
    if (!held) return held.error();
    if (*held == set.after) {
      ++following;
    } else if (*held == set.before) {
      if (Status put = PutContent(db, set.name, set.after); !put) return put.error();
      ++following;
    }
  }
  return following;
}

std::string CountOfSets(size_t n) { return n == 1 ? "1 set" : fmt::sprintf("%d sets", n); }

}  // namespace

std::string SerializeStep(const Step& step) {
  json::Value::Object root;
  root.emplace("version", json::Value(static_cast<double>(kVersion)));
  root.emplace("state", json::Value(std::string(StateName(step.state))));
  root.emplace("default", FileChangeValue(step.defaultChange));
  json::Value::Array sets;
  sets.reserve(step.sets.size());
  for (const FileChange& set : step.sets) sets.push_back(FileChangeValue(set));
  root.emplace("sets", json::Value(std::move(sets)));
  Result<std::string> text = json::Encode(json::Value(std::move(root)));
  return text ? std::move(*text) : std::string();  // only texts and a small integer: never fails
}

Result<Step> ParseStep(std::string_view text) {
  Result<json::Value> parsed = json::Parse(text, json::Mode::kWholeText);
  if (!parsed) return parsed.error();
  if (!parsed->is_object()) return Errorf("the record is no object");
  const json::Value::Object& root = parsed->as_object();
  auto version = root.find("version");
  if (version == root.end() || !version->second.is_number() ||
      version->second.as_number() != kVersion) {
    return Errorf("the record is of another version");
  }
  Step step;
  Result<std::string> state = TextMember(root, "state");
  if (!state) return state.error();
  bool known = false;
  for (StepState s :
       {StepState::kBegun, StepState::kDone, StepState::kUndoing, StepState::kUndone}) {
    if (*state == StateName(s)) {
      step.state = s;
      known = true;
    }
  }
  if (!known) return Errorf("unknown state \"%s\" in the record", *state);
  auto defaults = root.find("default");
  if (defaults == root.end()) return Errorf("no default in the record");
  Result<FileChange> defaultChange = FileChangeFrom(defaults->second);
  if (!defaultChange) return defaultChange.error();
  step.defaultChange = std::move(*defaultChange);
  auto sets = root.find("sets");
  if (sets == root.end() || !sets->second.is_array()) return Errorf("no sets in the record");
  for (const json::Value& value : sets->second.as_array()) {
    Result<FileChange> set = FileChangeFrom(value);
    if (!set) return set.error();
    step.sets.push_back(std::move(*set));
  }
  return step;
}

Result<std::optional<Step>> ReadStep(settingsdb::SettingsDB& db) {
  const std::string path = RecordPath(db);
  Result<bool> exists = settingsdb::fs::PathExists(path);
  if (!exists) return exists.error();
  if (!*exists) return std::optional<Step>();
  Result<std::string> text = settingsdb::fs::ReadWholeFile(path, kMaxStepFileBytes);
  if (!text) return text.error();
  Result<Step> step = ParseStep(*text);
  if (!step) return Errorf("%s is damaged: %s", kStepFileName, step.error().message());
  return std::optional<Step>(std::move(*step));
}

Status WriteStep(settingsdb::SettingsDB& db, const Step& step) {
  const std::string text = SerializeStep(step);
  // A record that could not be read back could not finish the step.
  if (text.size() > kMaxStepFileBytes) {
    return Errorf("the change reaches too many sets to be recorded in %s (%d bytes, at most %d)",
                  kStepFileName, text.size(), kMaxStepFileBytes);
  }
  return settingsdb::fs::WriteFileAtomically(RecordPath(db), text, settingsdb::filePerms);
}

Result<Step> PlanDefaultChange(settingsdb::SettingsDB& db, const GameSettings& newDefault,
                               StepReport* report) {
  Result<std::optional<GameSettings>> oldDefault = db.GetDefaultSettings();
  if (!oldDefault) return oldDefault.error();
  Result<std::string> after = gamesettings::EncodeGameSettings(newDefault);
  if (!after) return after.error();
  Step step;
  step.defaultChange.name = std::string(kDefaultName);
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
    if (stored.name == kDefaultName) continue;
    Result<std::optional<GameSettings>> set = db.GetSettings(stored.name);
    if (!set || !set->has_value()) {
      if (!set) {
        plog::ErrorfWithBackup("The set \"%s\" cannot be read, so the new default leaves it: %s\n",
                               stored.name, set.error().message());
        report->unreadable.push_back(stored.name);
      }
      continue;
    }
    Carried carried = Carry(*oldDefault, fresh, report->changes, **set);
    for (const SettingKey& key : carried.ownKept) report->ownKept[key].push_back(stored.name);
    if (!carried.changed) continue;
    Result<std::string> before = gamesettings::EncodeGameSettings(**set);
    Result<std::string> changed = gamesettings::EncodeGameSettings(carried.after);
    if (!before || !changed) {
      report->unreadable.push_back(stored.name);
      continue;
    }
    report->followed.push_back(stored.name);
    step.sets.push_back({stored.name, std::move(*before), std::move(*changed)});
  }
  return step;
}

Status RunStep(settingsdb::SettingsDB& db, Step step) {
  step.state = StepState::kBegun;
  if (Status written = WriteStep(db, step); !written) {
    return Errorf("unable to record the change of the default: %s", written.error().message());
  }
  Result<size_t> carried = CarryOut(db, step, /*planned=*/true);
  if (!carried) return carried.error();
  step.state = StepState::kDone;
  if (Status written = WriteStep(db, step); !written) {
    return Errorf("unable to record the change of the default: %s", written.error().message());
  }
  return OkStatus();
}

Result<StepReport> SaveDefault(settingsdb::SettingsDB& db, const GameSettings& newDefault) {
  StepReport report;
  Result<Step> step = PlanDefaultChange(db, newDefault, &report);
  if (!step) return step.error();
  // The same default again is no change: the last step stays the one that
  // "/undo default" takes back.
  if (step->defaultChange.before == step->defaultChange.after) return report;
  if (Status ran = RunStep(db, std::move(*step)); !ran) return ran.error();
  return report;
}

Result<std::optional<UndoReport>> UndoDefault(settingsdb::SettingsDB& db) {
  Result<std::optional<Step>> step = ReadStep(db);
  if (!step) {
    // A record that cannot be read must not stand in the way of the
    // default's own undo; the next change of the default replaces it.
    plog::ErrorfWithBackup("Undoing the default alone: %s\n", step.error().message());
    return std::optional<UndoReport>();
  }
  if (!step->has_value() || (*step)->state != StepState::kDone || (*step)->sets.empty()) {
    return std::optional<UndoReport>();
  }
  Result<std::string> current = Content(db, std::string(kDefaultName));
  if (!current) return current.error();
  if (*current != (*step)->defaultChange.after) return std::optional<UndoReport>();
  Result<UndoReport> report = TakeBack(db, std::move(**step));
  if (!report) return report.error();
  return std::optional<UndoReport>(std::move(*report));
}

Result<std::optional<std::string>> RecoverStep(settingsdb::SettingsDB& db) {
  Result<std::optional<Step>> read = ReadStep(db);
  if (!read) return read.error();
  if (!read->has_value()) return std::optional<std::string>();
  Step step = std::move(**read);
  if (step.state == StepState::kDone || step.state == StepState::kUndone) {
    return std::optional<std::string>();
  }
  if (step.state == StepState::kUndoing) {
    Result<UndoReport> undone = TakeBack(db, std::move(step));
    if (!undone) return undone.error();
    return std::optional<std::string>(fmt::sprintf(
        "Orvik stopped while it was taking a change of your default back; it is taken back now: "
        "your default and %s are as they were before it",
        CountOfSets(undone->putBack.size())));
  }
  Result<std::string> current = Content(db, step.defaultChange.name);
  if (!current) return current.error();
  if (*current == step.defaultChange.before || *current == step.defaultChange.after) {
    Result<size_t> following = CarryOut(db, step, /*planned=*/false);
    if (!following) return following.error();
    step.state = StepState::kDone;
    if (Status written = WriteStep(db, step); !written) return written.error();
    return std::optional<std::string>(fmt::sprintf(
        "Orvik stopped while your new default was reaching your saved sets; that is finished "
        "now: %s follow%s it (\"/undo default\" takes the whole change back)",
        CountOfSets(*following), *following == 1 ? "s" : ""));
  }
  // The default was changed by hand since: the sets no longer follow it.
  Result<UndoReport> undone = TakeBack(db, std::move(step));
  if (!undone) return undone.error();
  return std::optional<std::string>(fmt::sprintf(
      "Orvik stopped while a new default was reaching your saved sets, and your default has "
      "changed since; the change is taken back: %s put back as they were before it",
      CountOfSets(undone->putBack.size())));
}

}  // namespace orvik::defaults
