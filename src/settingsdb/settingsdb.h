// The settings store: one GameSettings document per champion name, plus one
// named "default", each in its own file in a per-user settings directory.
//
// NewSettingsDB fixes the directory from the operating-system identity
// (on Windows from the system's Documents folder, windows_folder.h),
// creates it when it is absent and makes it the process's working
// directory; settings files are then named relative to it (<name>.json, the
// name lower-cased). A file holds exactly the canonical encoding of one
// document, "null" for no document.
//
// Thread safety: GetSettings and PutSettings (and the two default variants)
// may be called from any thread; each holds the store's lock for its whole
// run, so a read never sees a write half done and writes never interleave.
// The lock is the innermost lock of the program; nothing is called under it
// that takes another. A sequence of calls is not atomic as a whole.
#ifndef ORVIK_SETTINGSDB_SETTINGSDB_H_
#define ORVIK_SETTINGSDB_SETTINGSDB_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gamesettings/gamesettings.h"
#include "opsys/opsys.h"
#include "settingsdb/file_system.h"
#include "settingsdb/windows_folder.h"

namespace orvik::settingsdb {

// The name under which the default set is stored.
inline constexpr std::string_view kDefaultName = "default";

// Permission bits for the settings directory and its missing parents.
inline constexpr int directoryPerms = 0755;
// Permission bits for a settings file that is created.
inline constexpr int filePerms = 0644;
// The most a settings file (or one of its generations) may hold: the
// client's whole input settings are some 9 KB. A larger file is refused
// unread, naming it, and a larger set is never written.
inline constexpr std::size_t kMaxSetFileBytes = std::size_t{1} << 20;
// The file in the settings directory that the open store holds locked, so
// that one process at a time uses the directory. It never ends in ".json".
inline constexpr char kLockFileName[] = "orvik.lock";

// What opening the store asks of the world around it; tests supply their own.
struct Environment {
  // The value of an environment variable, nothing when it is unset.
  std::function<std::optional<std::string>(const char* name)> getenv;
  // The current user's home directory (macOS and Linux).
  std::function<Result<std::string>()> home_directory;
  // Windows' Documents folder for the current user (Windows).
  std::function<Result<std::string>()> documents_folder;
  // Whether a path names anything, as fs::PathExists answers (which serves
  // when this is empty).
  std::function<Result<bool>(const std::string& path)> path_exists;
  // Where the settings directory is shown to the user, written at once.
  std::FILE* out = nullptr;
  // When set, shows the text instead of `out`.
  std::function<void(std::string_view text)> show;
};

// The process's own environment, home directory, Documents folder and
// standard output.
Environment SystemEnvironment();

// One stored set, as ListSettings reports it.
struct StoredSet {
  std::string name;           // the name as stored: lower-cased, as its file is named
  std::int64_t modified = 0;  // its file's last change, seconds since 1970-01-01 UTC
};

class SettingsDB {
 public:
  SettingsDB(const SettingsDB&) = delete;
  SettingsDB& operator=(const SettingsDB&) = delete;

  // The document stored under `champion`; no document (and no error) when
  // nothing is stored under that name, or its file is empty or holds null.
  // Errors: a refused name; the file cannot be read, or holds more than
  // kMaxSetFileBytes; its content does not decode into a settings document.
  Result<std::optional<gamesettings::GameSettings>> GetSettings(std::string_view champion);

  // Stores `settings` under `champion`, replacing what was stored; no
  // document is stored as "null". The file is replaced whole: a failure,
  // crash or kill at any moment leaves either the old content or the new.
  // Content that differs from the new is first kept as the newest generation
  // of the name (history.h), and the write fails when it cannot be kept.
  // Errors: a refused name; the old content cannot be kept; `settings` does
  // not encode, or encodes to more than kMaxSetFileBytes; the platform's
  // error from writing the file, unchanged.
  Status PutSettings(std::string_view champion,
                     const std::optional<gamesettings::GameSettings>& settings);
  Status PutSettings(std::string_view champion, const gamesettings::GameSettings& settings);

  // Every stored set: "default" first, then the others in byte order of
  // their names. Only files named like a settings file count: "<name>.json"
  // with a name that the store accepts. Fails when the directory cannot be
  // listed.
  Result<std::vector<StoredSet>> ListSettings();

  // Removes the set stored under `champion`, keeping its content as the
  // newest generation first. Returns false, changing nothing, when nothing is
  // stored under that name. Errors: a refused name; the content cannot be
  // kept; the file cannot be removed.
  Result<bool> DeleteSettings(std::string_view champion);

  // Puts back the set stored under `champion` as it was before its last
  // save or delete: its newest generation, which is dropped from the history.
  // Returns false, changing nothing, when the name has no generation. Errors:
  // a refused name; the generation cannot be put back.
  Result<bool> UndoSettings(std::string_view champion);

  // When the set stored under `champion` last had its content kept in the
  // history (its last save or delete), as UndoSettings would put it back;
  // nothing when the name has no generation. Errors: a refused name; the
  // history cannot be listed.
  Result<std::optional<std::int64_t>> LastKept(std::string_view champion);

  // GetSettings and PutSettings with the name "default". A default file that
  // is damaged for good (not a plain file, or content that does not decode)
  // is renamed "default.json.damaged" (or "...damaged-2", and so on), logged
  // with the reason, and read as no default: the program asks for a new one.
  // A file that cannot be read for now (no permission) is an error, as is
  // one that cannot be moved aside.
  Result<std::optional<gamesettings::GameSettings>> GetDefaultSettings();
  Status PutDefaultSettings(const std::optional<gamesettings::GameSettings>& settings);
  Status PutDefaultSettings(const gamesettings::GameSettings& settings);

  // The settings directory as NewSettingsDB built it.
  const std::string& path() const { return path_; }
  const opsys::OpSys& opSys() const { return opSys_; }

 private:
  friend Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys,
                                                           const Environment& env);
  SettingsDB(std::string path, opsys::OpSys opSys, std::unique_ptr<fs::FileLock> lock)
      : path_(std::move(path)), opSys_(std::move(opSys)), lock_(std::move(lock)) {}

  // Checks the name and writes `encoded` (or its error) to its file.
  Status put(std::string_view champion, const Result<std::string>& encoded);

  const std::string path_;
  const opsys::OpSys opSys_;
  const std::unique_ptr<fs::FileLock> lock_;  // on kLockFileName, for the store's life
  std::mutex mu_;                             // held by every file operation
};

// The settings directory for `opSys`, with what to tell the player about it:
//   windows    ChooseWindowsFolder (windows_folder.h) from
//              env.documents_folder, the old folder for the variable
//              USERNAME (empty text when unset) and whether default.json
//              exists in that folder (env.path_exists; a test that fails
//              otherwise than "not found" keeps the old folder);
//   mac, linux "%s/Documents/OrvikData", %s the home directory, no note.
// Fails when the home directory cannot be found on mac and linux, and for
// any other identity.
Result<FolderChoice> settingsDirectory(const opsys::OpSys& opSys, const Environment& env);

// Opens the store: builds the directory (settingsDirectory), shows it
// (env.show, else on env.out) followed by a line end, and the choice's note, if any, on a line
// of its own after it, creates it with its
// missing parents when it does not exist, makes it the working directory,
// and takes the exclusive lock on kLockFileName there, which the store holds
// for its whole life (and so, for the one store of the process, until the
// process ends). Under the lock it removes the temporary files that a
// killed writer left (leftovers.h), logging how many; failing to is logged,
// not fatal. Call once, before other threads exist (it changes the
// working directory). Fails, besides as settingsDirectory does, when the
// directory cannot be created or entered, when another process (or another
// store of this one) holds the lock (the message names the directory), and
// when the lock cannot be taken.
Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys,
                                                  const Environment& env);
// As above with SystemEnvironment(), the directory shown on standard output
// through the log's writer (plog::WriteOutput), so that a console that takes
// no output does not hold up the start.
Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys);

}  // namespace orvik::settingsdb

#endif  // ORVIK_SETTINGSDB_SETTINGSDB_H_
