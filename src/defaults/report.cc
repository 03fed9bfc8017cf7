/*
 * Turns the reports of a default's change, its failure and its undo into sentences for the
 * console. The functions work from filled reports and touch no files. Set names go through Shown,
 * and setting values and causes through EscapeControlCharacters, because both can carry text read
 * from files.
 */
#include "defaults/report.h"

#include <fmt/printf.h>

#include "base/escape.h"
#include "gamesettings/change_lines.h"

namespace orvik::defaults {
namespace {

constexpr size_t kSettingsListed = 3;

// `show` may be an empty function; the stored name is then used as it is. The escaping comes last
// so that it covers what `show` returns too.
std::string Shown(const std::string& name, const NameFn& show) {
  // Names come from the folder's file names, which anything may have written.
  return EscapeControlCharacters(show ? show(name) : name);
}

}  // namespace

std::string NameList(const std::vector<std::string>& names, const NameFn& show, size_t limit) {
  std::vector<std::string> listed;
  for (size_t i = 0; i < names.size() && i < limit; ++i) listed.push_back(Shown(names[i], show));
  // Taken before the count is appended, because `listed` grows by that entry. Five names with
  // limit 2 give others = 3 and the text "A, B and 3 other sets".
  const size_t others = names.size() - listed.size();
  if (others > 0)
    listed.push_back(fmt::sprintf("%d other %s", others, others == 1 ? "set" : "sets"));
  std::string text;
  for (size_t i = 0; i < listed.size(); ++i) {
    // The count entry is joined like a name, so " and " stands before whichever entry is last.
    if (i > 0) text += i + 1 == listed.size() ? " and " : ", ";
    text += listed[i];
  }
  return text;
}

// `followed` is filled while the step is planned, before a file is written, so this text does not
// tell whether the step went through; `failure` in the report does.
std::string DescribeStep(const StepReport& report, const NameFn& show) {
  if (report.followed.empty()) return "";
  std::string settings;
  const std::optional<gamesettings::GameSettings> newDefault(report.newDefault);
  for (size_t i = 0; i < report.changes.size() && i < kSettingsListed; ++i) {
    const SettingKey& key = report.changes[i];
    if (i > 0) settings += ", ";
    settings +=
        EscapeControlCharacters(fmt::sprintf("%s: %s -> %s", gamesettings::DisplayName(key.setting),
                                             gamesettings::PlainValue(gamesettings::LookUpSetting(
                                                 report.oldDefault, key.section, key.setting)),
                                             gamesettings::PlainValue(gamesettings::LookUpSetting(
                                                 newDefault, key.section, key.setting))));
  }
  // Five changes list three and end with " and 2 more"; exactly three get no ending.
  if (report.changes.size() > kSettingsListed) {
    settings += fmt::sprintf(" and %d more", report.changes.size() - kSettingsListed);
  }
  const size_t n = report.followed.size();
  std::string text =
      fmt::sprintf("Your default changed in %s (%s); %s",
                   gamesettings::CountOfSettings(static_cast<int>(report.changes.size())), settings,
                   n == 1 ? std::string("1 set follows it") : fmt::sprintf("%d sets follow it", n));
  // One clause per setting, not per set: a set that kept two settings of its own is named in two
  // clauses.
  for (const auto& [key, names] : report.ownKept) {
    text += fmt::sprintf("; %s %s %s", NameList(names, show),
                         names.size() == 1 ? "keeps its own" : "keep their own",
                         EscapeControlCharacters(gamesettings::DisplayName(key.setting)));
  }
  return text;
}

std::string DescribeFailure(const StepFailure& failure, const NameFn& show) {
  const std::string set = Shown(failure.name, show);
  const std::string cause = EscapeControlCharacters(failure.cause);
  if (failure.takenBack) {
    return fmt::sprintf(
        "Nothing saved: the set %s could not be written (%s), so your new default is taken back: "
        "your default and your sets are as they were",
        set, cause);
  }
  return fmt::sprintf(
      "Your new default reached only some of your sets: the set %s could not be written (%s), and "
      "taking the change back failed too (%s). Type \"/undo default\" to take it back",
      set, cause, EscapeControlCharacters(failure.takeBackCause));
}

std::string DescribeUndo(const UndoReport& report, const NameFn& show) {
  const size_t n = report.putBack.size();
  std::string text = fmt::sprintf(
      "Your default and the %s that followed its last change are put back as they were before it",
      n == 1 ? std::string("1 set") : fmt::sprintf("%d sets", n));
  // No set is put back when the step had none or when each was saved again since. In the second
  // case the clause below still names them.
  if (n == 0) text = "Your default is put back as it was before its last change";
  if (!report.savedSince.empty()) {
    text += fmt::sprintf("; %s %s saved again since and %s the new save",
                         NameList(report.savedSince, show),
                         report.savedSince.size() == 1 ? "was" : "were",
                         report.savedSince.size() == 1 ? "keeps" : "keep");
  }
  return text;
}

}  // namespace orvik::defaults
