#include "settingsdb/leftovers.h"

#include <string>
#include <vector>

#include "settingsdb/directory.h"
#include "settingsdb/file_name.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"

namespace orvik::settingsdb {
namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Cuts ".<digits>" off the end of `name`; false, leaving it, when it does
// not end so.
bool CutNumber(std::string_view* name) {
  size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || !AllDigits(name->substr(dot + 1))) return false;
  *name = name->substr(0, dot);
  return true;
}

// Whether `file` is the file of a name that the store accepts.
bool IsSettingsFileName(std::string_view file) {
  constexpr std::string_view kSuffix = ".json";
  if (file.size() <= kSuffix.size() || !file.ends_with(kSuffix)) return false;
  std::string_view name = file.substr(0, file.size() - kSuffix.size());
  return checkChampionName(name).has_value() && championToFileName(name) == file;
}

// Whether `file` is one of Orvik's own files beside the sets
// ("orvik.journal", "orvik.groups", "orvik.defaultstep"): "orvik." and a
// word of lower-case letters.
bool IsOwnFileName(std::string_view file) {
  constexpr std::string_view kPrefix = "orvik.";
  if (!file.starts_with(kPrefix) || file.size() == kPrefix.size()) return false;
  for (char c : file.substr(kPrefix.size())) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

}  // namespace

bool IsLeftoverTempFileName(std::string_view name, bool in_history) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  name.remove_suffix(kSuffix.size());
  // ".<pid>-<n>"
  size_t dash = name.rfind('-');
  if (dash == std::string_view::npos || !AllDigits(name.substr(dash + 1))) return false;
  name = name.substr(0, dash);
  if (!CutNumber(&name)) return false;
  if (in_history && !CutNumber(&name)) return false;
  return IsSettingsFileName(name) || (!in_history && IsOwnFileName(name));
}

Result<int> RemoveLeftoverTempFiles() {
  int removed = 0;
  for (bool in_history : {false, true}) {
    const std::string directory = in_history ? kHistoryDirectory : ".";
    if (in_history) {
      // Never a folder that a link leads to: what is there is not ours.
      Result<bool> exists = HistoryFolderExists();
      if (!exists) return exists.error();
      if (!*exists) break;
    }
    Result<std::vector<fs::DirectoryEntry>> entries = fs::ListDirectory(directory);
    if (!entries) return entries.error();
    for (const fs::DirectoryEntry& entry : *entries) {
      if (!entry.regular_file || !IsLeftoverTempFileName(entry.name, in_history)) continue;
      const std::string path = in_history ? directory + "/" + entry.name : entry.name;
      if (Status gone = fs::RemoveFile(path); !gone) return gone.error();
      ++removed;
    }
  }
  return removed;
}

}  // namespace orvik::settingsdb
