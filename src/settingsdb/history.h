// Earlier generations of the settings files, so that a save or a delete made
// by mistake can be taken back.
//
// Before a settings file is replaced or removed, its content is kept as the
// newest generation of that file in the folder "history" inside the settings
// directory, as "history/<file>.<n>" (for "ahri.json": "history/ahri.json.1",
// "history/ahri.json.2", ...), n counting up per file. Only the newest
// kHistoryGenerations generations of each file are kept. Restoring puts the
// newest generation back in place of the file and drops it, so repeated
// restores walk back through the generations, newest first.
//
// Every file is written with fs::WriteFileAtomically and every step leaves a
// whole state behind: a crash or kill at any moment leaves the settings file
// whole (old or new content) and every generation whole. A crash between
// keeping a generation and replacing the file leaves one generation too
// many, equal to the file; never one too few.
//
// Files are named relative to the working directory (the settings
// directory). The history folder must be a plain folder: one that is a link
// (a symbolic link, a Windows junction) or a file is refused, and nothing is
// read from, written to or removed in it, since it may lead outside the
// settings directory. The functions take no lock: the store calls them under
// its own.
#ifndef ORVIK_SETTINGSDB_HISTORY_H_
#define ORVIK_SETTINGSDB_HISTORY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::settingsdb {

// The folder of the generations, inside the settings directory.
inline constexpr char kHistoryDirectory[] = "history";
// How many generations of one file are kept.
inline constexpr int kHistoryGenerations = 5;

// Keeps the current content of the settings file `file` as its newest
// generation, then drops all but the newest kHistoryGenerations. Nothing is
// kept when the file does not exist, cannot be read (a directory under its
// name: the write or removal that follows reports it; a file larger than
// kMaxSetFileBytes) or is empty, or when its content equals `replacement`
// (the content about to be written; nothing for a removal), or when it
// equals the newest generation already kept. Creates the history
// folder when needed. Errors: the platform's, from testing the file or
// from writing, listing or removing in the history folder.
Status KeepGeneration(const std::string& file, std::optional<std::string_view> replacement);

// Puts the newest generation of `file` back as `file` (created or replaced)
// and drops that generation; one larger than kMaxSetFileBytes is refused.
// Returns false, changing nothing, when `file` has no generation.
Result<bool> RestoreGeneration(const std::string& file);

// The paths of the generations of `file`, oldest first.
Result<std::vector<std::string>> Generations(const std::string& file);

// Whether the history folder exists. Fails, saying so, when it is not a
// plain folder; every function above fails so too.
Result<bool> HistoryFolderExists();

// When the newest generation of `file` was kept (its file's last change,
// seconds since 1970-01-01 UTC); nothing when `file` has none.
Result<std::optional<std::int64_t>> NewestGenerationTime(const std::string& file);

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_HISTORY_H_
