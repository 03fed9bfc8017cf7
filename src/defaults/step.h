// A change of the default as one step: the default and every saved set it
// reaches (carry.h) change together, can be taken back together, and a step
// cut short (Orvik killed half-way) is finished or taken back at the next
// start.
//
// Before any file changes, the step is written whole (through a temporary
// file) to its record, "orvik.defaultstep" in the settings folder (never a
// "*.json" name, which the store takes for a set): the default's content
// before and after, and the content before and after of each set it
// changes. Then the default and the sets are saved through the store, which
// keeps each file's old content in the history first; then the record is
// marked done. A file whose write is refused half-way (a full disk, a file
// held by another program) makes the step be taken back at once: the files
// it had written are put back, and the record drops it.
//
// The record keeps the last steps (up to kStepsKept, the history's depth),
// so that "/undo default" can be repeated: each
// takes the newest step not yet taken back, whole, while the default still
// holds that step's content after it. An undo is recorded the same way
// (marked undoing, then undone); a new step drops the steps taken back
// before it.
//
// Contents are compared as the store writes them (the canonical encoding),
// so a set saved again since the step is recognised and left alone.
//
// The store is used through its public calls only; a step is not atomic
// against other writers of the store, of which the console is the only one.
#ifndef ORVIK_DEFAULTS_STEP_H_
#define ORVIK_DEFAULTS_STEP_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "defaults/carry.h"
#include "gamesettings/gamesettings.h"
#include "settingsdb/history.h"
#include "settingsdb/settingsdb.h"

namespace orvik::defaults {

// The record's name in the settings folder.
inline constexpr char kStepFileName[] = "orvik.defaultstep";
// The most the record may hold: room for a step through some 700 sets of
// the client's real size. A larger record is refused, unread and naming
// it, and a step that would need one is not begun.
inline constexpr std::size_t kMaxStepFileBytes = std::size_t{16} << 20;
// How many steps the record keeps at most, and how large it grows before
// older steps are dropped (the newest is always kept).
inline constexpr size_t kStepsKept = static_cast<size_t>(settingsdb::kHistoryGenerations);
inline constexpr size_t kStepRecordBudget = 4 << 20;

// Where a step stands.
enum class StepState {
  kBegun,    // recorded; files may be changed in part
  kDone,     // every file changed
  kUndoing,  // being taken back; files may be put back in part
  kUndone,   // taken back
};

// One file of the step: a set's stored name and its content before and
// after (the canonical encodings; "before" empty when there was no file).
struct FileChange {
  std::string name;
  std::string before;
  std::string after;
};

struct Step {
  StepState state = StepState::kBegun;
  FileChange defaultChange;      // name "default"
  std::vector<FileChange> sets;  // the sets the step changes, by name
};

// The record's content for `steps` (oldest first; at least one), and back:
// the newest step at the top level, the earlier ones under "earlier", so
// that a record of one step reads as it always did. Parse fails on anything
// but what Serialize writes.
std::string SerializeSteps(const std::vector<Step>& steps);
Result<std::vector<Step>> ParseSteps(std::string_view text);
// The same for a record of one step; ParseStep gives the newest.
std::string SerializeStep(const Step& step);
Result<Step> ParseStep(std::string_view text);

// The steps of the store's folder's record, oldest first; none when there is
// no record. Errors: it cannot be read, holds more than kMaxStepFileBytes,
// or does not parse.
Result<std::vector<Step>> ReadSteps(settingsdb::SettingsDB& db);
// Writes the record whole: `steps` less the oldest beyond kStepsKept and
// kStepRecordBudget; no steps remove it. Refuses a record of more than
// kMaxStepFileBytes (a single step that large).
Status WriteSteps(settingsdb::SettingsDB& db, std::vector<Step> steps);
// The newest step of the record; nothing when there is no record.
Result<std::optional<Step>> ReadStep(settingsdb::SettingsDB& db);
// Writes `step` as the newest step, in place of the newest one recorded (a
// record that cannot be read is replaced).
Status WriteStep(settingsdb::SettingsDB& db, const Step& step);

// A step whose write of one file was refused half-way.
struct StepFailure {
  std::string name;   // the set ("default" included) whose write was refused
  std::string cause;  // the store's error
  // Whether what the step had written is put back, so nothing changed;
  // otherwise why it could not be ("/undo default" takes the step back).
  bool takenBack = false;
  std::string takeBackCause;
};

// What a change of the default did, for the answer.
struct StepReport {
  std::optional<gamesettings::GameSettings> oldDefault;
  gamesettings::GameSettings newDefault;
  // The settings in which the default changed (DefaultChanges).
  std::vector<SettingKey> changes;
  // The sets changed to follow the new default, by name.
  std::vector<std::string> followed;
  // Per changed setting, the sets that keep a value of their own.
  std::map<SettingKey, std::vector<std::string>> ownKept;
  // Sets that could not be read and were left as they are, by name.
  std::vector<std::string> unreadable;
  // When the step could not be carried out whole.
  std::optional<StepFailure> failure;
};

// Reads the default and every other set and works out the step that saving
// `newDefault` as the default makes; changes nothing. With no default stored
// the step changes no set. A set that cannot be read is left out (named in
// the report). Errors: the default or the list of sets cannot be read.
Result<Step> PlanDefaultChange(settingsdb::SettingsDB& db,
                               const gamesettings::GameSettings& newDefault, StepReport* report);

// Carries out a step that PlanDefaultChange has just made (nothing written
// to the store since): records it (begun) as the newest step, dropping the
// steps taken back before it, saves the default and each set, then records
// it done. A set whose write is refused after the default was written makes
// the step be taken back at once (StepFailure, returned, not an error).
// Errors: the record cannot be written at first (nothing changed); the
// default's own write (nothing changed; the record drops the step); the
// record cannot be marked done (every file changed; the next start, or
// "/undo default", settles it).
Result<std::optional<StepFailure>> RunStep(settingsdb::SettingsDB& db, Step step);

// Saves `newDefault` as the default and carries it into every saved set, as
// one step (PlanDefaultChange, RunStep); a step taken back at once is in the
// report's `failure`. A newest step left unsettled is settled first: one
// being taken back is taken back, one not marked done is marked done. The
// default as stored already changes nothing, and leaves the record as it
// is.
Result<StepReport> SaveDefault(settingsdb::SettingsDB& db,
                               const gamesettings::GameSettings& newDefault);

// What "/undo default" did to the sets of the last step.
struct UndoReport {
  std::vector<std::string> putBack;     // sets put back as they were before
  std::vector<std::string> savedSince;  // sets saved (or deleted) since: left alone
};

// Takes back, as a whole, the newest recorded step that is not taken back
// yet, when the default still holds that step's content after it: the
// default and each set that still holds the step's content go back to
// their content before it, and the step is marked undone, so that the next
// call takes the step before it. A newest step left begun or undoing (its
// record could not be settled) is the one taken back. Nothing (and nothing
// changed) when there is no such step, or the record cannot be read
// (logged): the caller then undoes the default alone, as for any set.
// Errors: a set or the default cannot be read, or a file cannot be written
// (the record then says undoing, and the next start finishes the undo).
Result<std::optional<UndoReport>> UndoDefault(settingsdb::SettingsDB& db);

// At start: finishes the newest step when it was cut short, or takes it
// back, and returns the sentence that says which; nothing when it was not
// cut short. A begun step is finished while the default holds its content
// before or after it; when the default holds anything else (changed by
// hand since), the sets already changed are put back. An undo cut short is
// finished. Errors: the record, a set or the default cannot be read or
// written.
Result<std::optional<std::string>> RecoverStep(settingsdb::SettingsDB& db);

}  // namespace orvik::defaults

#endif  // ORVIK_DEFAULTS_STEP_H_
