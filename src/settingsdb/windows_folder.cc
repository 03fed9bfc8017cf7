#include "settingsdb/windows_folder.h"

#include <fmt/printf.h>

namespace orvik::settingsdb {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// `path` as SameWindowsPath compares it: separators as "/", one at a time
// and none at the end, ASCII letters in lower case.
std::string Canonical(std::string_view path) {
  std::string out;
  for (char c : path) {
    if (IsSeparator(c)) {
      if (out.empty() || out.back() != '/') out += '/';
    } else {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

std::string OldWindowsFolder(std::string_view username) {
  return fmt::sprintf("C:/Users/%s/Documents/%s", username, kFolderName);
}

bool SameWindowsPath(std::string_view a, std::string_view b) {
  return Canonical(a) == Canonical(b);
}

FolderChoice ChooseWindowsFolder(const Result<std::string>& documents,
                                 const std::string& old_folder,
                                 const Result<bool>& old_has_default) {
  if (!documents) {
    return {old_folder, fmt::sprintf("Using %s, the settings folder of earlier versions: %s",
                                     old_folder, documents.error().message())};
  }
  // Windows names folders with "\"; a Documents folder at the root of a
  // drive ("D:\") already ends with one.
  std::string folder = *documents;
  if (folder.empty() || !IsSeparator(folder.back())) folder += '\\';
  folder += kFolderName;
  if (SameWindowsPath(folder, old_folder)) return {std::move(folder), ""};
  if (!old_has_default) {
    return {old_folder,
            fmt::sprintf("Using %s, the settings folder of earlier versions, and not %s in your "
                         "Documents folder: unable to tell whether your sets are still there: %s",
                         old_folder, folder, old_has_default.error().message())};
  }
  if (*old_has_default) {
    return {old_folder,
            fmt::sprintf("Using %s, where earlier versions kept your sets, and not %s in your "
                         "Documents folder; move the files there to use that one",
                         old_folder, folder)};
  }
  return {std::move(folder), ""};
}

}  // namespace orvik::settingsdb
