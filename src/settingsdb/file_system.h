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

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Reads the whole content of the file `path`. Anything but a plain file (a
// FIFO, a device, a directory) is refused at once, never waited on; so is a
// file of more than `maxBytes`.
Result<std::string> ReadWholeFile(const std::string& path,
                                  std::size_t maxBytes = static_cast<std::size_t>(-1));

// How long WriteFileAtomically waits for a file that Windows refuses to
// replace for a moment, and how it waits (tests pass their own `sleep`).
struct RetryPauses {
  std::vector<std::chrono::milliseconds> pauses;  // before each further try
  std::function<void(std::chrono::milliseconds)> sleep;
};

// Pauses of 10, 20, 40, 80, 150, 300 and 400 ms (one second in all, eight
// tries), spent asleep.
inline const RetryPauses& SystemRetryPauses() {
  using std::chrono::milliseconds;
  static const RetryPauses pauses{
      {milliseconds(10), milliseconds(20), milliseconds(40), milliseconds(80), milliseconds(150),
       milliseconds(300), milliseconds(400)},
      [](milliseconds pause) { std::this_thread::sleep_for(pause); }};
  return pauses;
}

// Replaces the content of the file `path` with `contents` so that every
// reader, and the disk after a crash or kill at any moment, sees either the
// whole old content or the whole new one:
//
//  1. `path` is checked for writing first, so a file that could not be
//     written in place (read-only, a directory under that name) fails here
//     with the error opening it would give, and nothing is changed;
//  2. `contents` goes to a new temporary file in the same directory, named
//     "<path>.<unique>.tmp" (IsTempFileName) and created exclusively, which
//     is flushed to the disk;
//  3. the temporary file is renamed over `path`.
//
// Several writers, threads or processes, may replace the same `path` at
// once: each writes its own temporary file and never opens or removes
// another's, so the file always holds one writer's whole content (the last
// rename wins).
//
// A new file gets `perms` (less the umask); an existing one keeps its
// permission bits. On failure `path` is left as it was and the temporary
// file is removed. A writer killed between steps 2 and 3 leaves its
// temporary file behind; it is never read.
//
// On Windows another program that holds `path` open for a moment
// (antivirus, OneDrive, the search indexer) can make step 1 fail with a
// sharing or lock violation, and the rename of step 3 with those or "access
// denied". Such a refusal is tried again after each of `retry.pauses` in
// turn, one run of pauses shared by both steps; the call fails only when
// the try after the last pause is refused too, and its message then says
// how many tries were made. POSIX systems never refuse for that reason and
// do not pause.
Status WriteFileAtomically(const std::string& path, std::string_view contents, int perms,
                           const RetryPauses& retry = SystemRetryPauses());

// Whether `name` has the form of WriteFileAtomically's temporary files. Such
// names end in ".tmp", so they are never taken for settings files.
bool IsTempFileName(std::string_view name);

// An exclusive lock on a file, held by this object until it is destroyed or
// the process ends. The lock file itself is left in place.
class FileLock {
 public:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

// Opens the file `path`, creating it with `perms` (less the umask) when it
// is absent, and takes an exclusive lock on it without waiting (POSIX:
// flock; Windows: LockFileEx). Returns the held lock; nullptr when another
// holder (another process, or another FileLock of this one) has it; an
// error when the file cannot be opened or locked for any other reason. The
// lock is not handed to programs that the process starts.
Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path, int perms);

// Renames the file, folder or other entry `from` to `to`, in the same
// folder, never over something that exists under `to` (that fails).
Status RenameWithoutReplacing(const std::string& from, const std::string& to);

// The value of the environment variable `name`, or nothing when it is unset.
std::optional<std::string> GetEnv(const char* name);

}  // namespace orvik::settingsdb::fs

#endif  // ORVIK_SETTINGSDB_FILE_SYSTEM_H_
