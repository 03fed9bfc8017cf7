// The few file-system and environment operations the settings store
// needs, one implementation per platform (file_system_posix.cc,
// file_system_win32.cc).
//
// Paths are UTF-8 text; relative paths are taken from the process's working
// directory. Failures come back as the platform's error in the form
// "<operation> <path>: <system message>", e.g.
// "open ahri.json: Permission denied".
#ifndef ORVIK_SETTINGSDB_FILE_SYSTEM_H_
#define ORVIK_SETTINGSDB_FILE_SYSTEM_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::settingsdb::fs {

// Tests whether `path` names anything. Returns true when it does, false when
// the system reports that it does not exist (POSIX: ENOENT; Windows:
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH), and an
// error for every other failure (no permission, a parent that is a file...).
Result<bool> PathExists(const std::string& path);

// Creates the directory `path` and each missing parent with permission bits
// `perms` (less the umask). Succeeds when `path` already is a directory.
Status CreateDirectories(const std::string& path, int perms);

// Makes `path` the process's working directory.
Status ChangeDirectory(const std::string& path);

// Reads the whole content of the file `path`.
Result<std::string> ReadWholeFile(const std::string& path);

// Replaces the content of the file `path` with `contents` so that every
// reader, and the disk after a crash or kill at any moment, sees either the
// whole old content or the whole new one:
//
//  1. `path` is checked for writing first, so a file that could not be
//     written in place (read-only, a directory under that name) fails here
//     with the error opening it would give, and nothing is changed;
//  2. `contents` goes to the temporary file TempFileName(path) in the same
//     directory, which is flushed to the disk;
//  3. the temporary file is renamed over `path`.
//
// A new file gets `perms` (less the umask); an existing one keeps its
// permission bits. On failure `path` is left as it was and the temporary
// file is removed. A writer killed between steps 2 and 3 leaves its
// temporary file behind; it is never read, and the next WriteFileAtomically
// of the same `path` replaces it.
Status WriteFileAtomically(const std::string& path, std::string_view contents, int perms);

// The name of the temporary file that WriteFileAtomically writes for
// `path`. It never ends in ".json", so it is never taken for a settings file.
std::string TempFileName(const std::string& path);

// The value of the environment variable `name`, or nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

}  // namespace orvik::settingsdb::fs

#endif  // ORVIK_SETTINGSDB_FILE_SYSTEM_H_
