// Temporary files left in the settings directory by a writer that was
// killed between writing a temporary file and renaming it into place
// (fs::WriteFileAtomically). They are never read; clearing them at start
// keeps the folder tidy.
//
// Only the store's own temporary names are touched, and only while the
// directory's lock is held, so no live writer can own one of them:
//   in the settings directory  "<settings file>.<pid>-<n>.tmp", where the
//                              settings file is "<name>.json" for a name
//                              the store accepts ("ahri.json.812-3.tmp"),
//                              or one of Orvik's own files beside the sets
//                              ("orvik.journal.812-4.tmp");
//   in the history folder      "<settings file>.<g>.<pid>-<n>.tmp", the
//                              temporary file of a generation
//                              ("ahri.json.2.812-1.tmp").
// Everything else, other ".tmp" files included, is left alone.
#ifndef ORVIK_SETTINGSDB_LEFTOVERS_H_
#define ORVIK_SETTINGSDB_LEFTOVERS_H_

#include <string_view>

#include "base/result.h"

namespace orvik::settingsdb {

// Whether `name` is a temporary file name of the store: in the settings
// directory, or in the history folder when `in_history`.
bool IsLeftoverTempFileName(std::string_view name, bool in_history);

// Removes the regular files named so in the working directory (the settings
// directory) and in its history folder, when there is one and it is a plain
// folder (HistoryFolderExists; otherwise its error, after the directory's). Returns how many
// were removed. Fails on the first directory that cannot be listed or file
// that cannot be removed, after removing those before it. Call only with
// the directory's lock held.
Result<int> RemoveLeftoverTempFiles();

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_LEFTOVERS_H_
