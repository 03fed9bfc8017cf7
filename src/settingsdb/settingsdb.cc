/*
 * Opens the settings directory and reads, writes, lists, deletes and restores the settings files
 * in it. Opening picks the folder, makes it if needed, changes into it, locks it and clears
 * leftovers, in that order; from then on files are addressed by bare names, so the process must
 * stay in that directory. The lock keeps other processes out, while the store's mutex puts the
 * calls of this process's threads in sequence. A champion name is checked before it is turned into
 * a file name, and the content a save or a deletion would lose goes to the history first.
 */
#include "settingsdb/settingsdb.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/reader.h"
#include "platform/home.h"
#include "plog/plog.h"
#include "settingsdb/directory.h"
#include "settingsdb/file_name.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"
#include "settingsdb/leftovers.h"

namespace orvik::settingsdb {
namespace {

// How many damaged defaults are kept aside at most ("default.json.damaged",
// "default.json.damaged-2", ...).
constexpr int kMaxDamagedKept = 20;
// A default file larger than this is no settings file (they are tens of KB).
constexpr std::uintmax_t kMaxDefaultBytes = 1u << 20;

}  // namespace

using gamesettings::GameSettings;

// Leaves `show` unset, so the notice about the folder goes to `out` unless the caller sets it.
Environment SystemEnvironment() {
  Environment env;
  env.getenv = [](const char* name) { return fs::GetEnv(name); };
  env.home_directory = [] { return platform::HomeDirectory(); };
  env.documents_folder = [] { return platform::DocumentsFolder(); };
  env.path_exists = [](const std::string& path) { return fs::PathExists(path); };
  env.out = stdout;
  return env;
}

// Only works out the path and an optional note; nothing is created here. On macOS and Linux a home
// of "/home/a" gives "/home/a/Documents/" followed by kFolderName, with no note.
Result<FolderChoice> settingsDirectory(const opsys::OpSys& opSys, const Environment& env) {
  if (opSys.IsWindows()) {
    const std::string old_folder = OldWindowsFolder(env.getenv("USERNAME").value_or(""));
    const std::string old_default = old_folder + "/default.json";
    // A failed test is not an error yet: the whole result is handed to ChooseWindowsFolder along
    // with the one for Documents.
    Result<bool> old_has_default =
        env.path_exists ? env.path_exists(old_default) : fs::PathExists(old_default);
    Result<std::string> documents = env.documents_folder
                                        ? env.documents_folder()
                                        : Result<std::string>(Error("no Documents folder given"));
    return ChooseWindowsFolder(documents, old_folder, old_has_default);
  }
  if (opSys.IsMac() || opSys.IsLinux()) {
    Result<std::string> home = env.home_directory();
    if (!home) return Errorf("unable to find home directory: %s", home.error().message());
    return FolderChoice{fmt::sprintf("%s/Documents/%s", *home, kFolderName), ""};
  }
  return Errorf("unrecognized OS: %s", opSys.String());
}

// A failure at any step but the clearing of leftovers ends the opening. The folder is shown before
// it is touched, so the user sees which one a later error is about.
Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys,
                                                  const Environment& env) {
  Result<FolderChoice> choice = settingsDirectory(opSys, env);
  if (!choice) return choice.error();
  // Shown on every system: where Windows puts Documents is not always where
  // the player looks.
  std::string shown = choice->folder + "\n";
  if (!choice->note.empty()) shown += choice->note + "\n";
  // `out` is used only when there is no `show`, and has to be an open stream then.
  if (env.show) {
    env.show(shown);
  } else {
    (void)std::fwrite(shown.data(), 1, shown.size(), env.out);
    (void)std::fflush(env.out);
  }
  std::string path = std::move(choice->folder);

  // Create only when the test says the path does not exist; any other
  // outcome of the test is left for the change of directory to report.
  Result<bool> exists = fs::PathExists(path);
  if (exists.has_value() && !*exists) {
    if (Status made = fs::CreateDirectories(path, directoryPerms); !made) {
      return Errorf("unable to build settings db. Path not valid: %s", made.error().message());
    }
  }
  // Has to come before the lock and the clean-up, which both use names relative to the settings
  // directory. The change holds for the whole process.
  if (Status changed = fs::ChangeDirectory(path); !changed) {
    return Errorf("unable to change into settings directory: %s", changed.error().message());
  }
  // Two processes writing one directory could each rename its file over
  // the other's; the lock keeps a second one out from the start.
  Result<std::unique_ptr<fs::FileLock>> lock = fs::TryLockFile(kLockFileName, filePerms);
  if (!lock) return Errorf("unable to lock the settings directory: %s", lock.error().message());
  // A null lock without an error means that someone else holds it, which gets its own message.
  if (*lock == nullptr) {
    return Errorf("another Orvik is already running with the settings directory %s", path);
  }
  // Under the lock no other writer is alive: a temporary file of the store
  // that is still here belongs to one that was killed. Not fatal: such
  // files are never read.
  Result<int> cleared = RemoveLeftoverTempFiles();
  if (!cleared) {
    plog::ErrorfWithBackup("Unable to remove temporary files left in the settings directory: %s\n",
                           cleared.error().message());
  } else if (*cleared > 0) {
    plog::Infof("Removed %d temporary files left in the settings directory by an earlier run\n",
                *cleared);
  }
  // The store takes over the lock, so the directory stays locked after this function returns.
  // `path` is moved only here, after its last use in an error message.
  return std::shared_ptr<SettingsDB>(new SettingsDB(std::move(path), opSys, std::move(*lock)));
}

Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys) {
  Environment env = SystemEnvironment();
  env.show = [](std::string_view text) { plog::WriteOutput(stdout, text); };
  return NewSettingsDB(opSys, env);
}

// An empty optional is no error: it stands for a missing or an empty file. Content that does not
// decode is an error.
Result<std::optional<GameSettings>> SettingsDB::GetSettings(std::string_view champion) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Status checked = checkChampionName(champion); !checked) return checked.error();
  const std::string file = championToFileName(champion);

  // When the test itself fails, the read below is tried anyway and reports the reason.
  Result<bool> exists = fs::PathExists(file);
  if (exists.has_value() && !*exists) return std::optional<GameSettings>();
  Result<std::string> content = fs::ReadWholeFile(file, kMaxSetFileBytes);
  if (!content) {
    return Errorf("unable to read champion settings data file: %s", content.error().message());
  }
  if (content->empty()) return std::optional<GameSettings>();

  Result<std::optional<GameSettings>> decoded =
      gamesettings::DecodeGameSettings(*content, json::Mode::kWholeText);
  if (!decoded) {
    return Errorf("unable parse data file into champion settings: %s", decoded.error().message());
  }
  return decoded;
}

// The shared end of both PutSettings overloads. It takes the encoder's result as it is, so a bad
// name is reported before a failed encoding. Everything that can refuse the save is checked before
// the history or the file is changed.
Status SettingsDB::put(std::string_view champion, const Result<std::string>& encoded) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Status checked = checkChampionName(champion); !checked) return checked;
  const std::string file = championToFileName(champion);
  if (!encoded) {
    return Errorf("unable to marshal settings into json: %s", encoded.error().message());
  }
  // The same limit that GetSettings reads with, so a file saved here is never too large to be read
  // back.
  if (encoded->size() > kMaxSetFileBytes) {
    return Errorf(
        "unable to save the settings of %s: they take %d bytes, more than the %d a "
        "settings file may hold",
        champion, encoded->size(), kMaxSetFileBytes);
  }
  // Has to come before the write, which replaces the content to be kept. If it fails, nothing is
  // written and the current file stays.
  if (Status kept = KeepGeneration(file, *encoded); !kept) {
    return Errorf("unable to keep the previous settings of %s: %s", champion,
                  kept.error().message());
  }
  return fs::WriteFileAtomically(file, *encoded, filePerms);
}

Status SettingsDB::PutSettings(std::string_view champion,
                               const std::optional<GameSettings>& settings) {
  return put(champion, gamesettings::EncodeGameSettings(settings));
}

Status SettingsDB::PutSettings(std::string_view champion, const GameSettings& settings) {
  return put(champion, gamesettings::EncodeGameSettings(settings));
}

// Like GetSettings, but a damaged default is moved out of the way and reported as no default, so
// that a new one can be saved. The mutex is taken only after GetSettings has returned, because
// that call locks it too and a std::mutex cannot be locked twice by one thread.
Result<std::optional<GameSettings>> SettingsDB::GetDefaultSettings() {
  Result<std::optional<GameSettings>> stored = GetSettings(kDefaultName);
  if (stored) return stored;
  std::lock_guard<std::mutex> lock(mu_);
  const std::string file = championToFileName(kDefaultName);
  // Damaged for good: something other than a plain file under the name, or
  // a file whose content does not decode. A file that cannot be read now (a
  // permission, a disk error) may be read later, and stays.
  std::error_code error;
  // Does not follow links, so a link under the default's name counts as something other than a
  // plain file and is moved aside itself, not its target.
  const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
  if (error || !std::filesystem::exists(status)) return stored;
  if (std::filesystem::is_regular_file(status)) {
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) return stored;
    // A larger file is taken as damaged without being read. The limit is 1 << 20, or 1048576
    // bytes.
    if (size <= kMaxDefaultBytes) {
      Result<std::string> content = fs::ReadWholeFile(file, kMaxDefaultBytes);
      if (!content) return stored;
      // Decoded again because the mutex was free since the first read and another thread may have
      // saved a good file meanwhile. Content that decodes now is not moved.
      if (gamesettings::DecodeGameSettings(*content, json::Mode::kWholeText)) return stored;
    }
  }
  // Takes the first free name: n = 1 gives ".damaged", n = 2 gives ".damaged-2", up to
  // ".damaged-20". Copies kept earlier are not overwritten.
  for (int n = 1; n <= kMaxDamagedKept; ++n) {
    std::string kept = file + ".damaged";
    if (n > 1) kept += fmt::format("-{}", n);
    Result<bool> taken = fs::PathExists(kept);
    if (taken && *taken) continue;
    // Also reached when the test of the name failed; a rename that does not replace cannot destroy
    // a file there.
    if (Status moved = fs::RenameWithoutReplacing(file, kept); !moved) {
      return Errorf("%s (and it could not be kept aside: %s)", stored.error().message(),
                    moved.error().message());
    }
    plog::ErrorfWithBackup(
        "The default settings file %s is damaged (%s). It is kept as %s; set up your default in "
        "the client again and save it (Orvik asks for it at its start, or type \"default\")\n",
        file, stored.error().message(), kept);
    return std::optional<GameSettings>();
  }
  // Every name is taken: the damaged file stays where it is and the first error is returned.
  return stored;
}

Status SettingsDB::PutDefaultSettings(const std::optional<GameSettings>& settings) {
  return PutSettings("default", settings);
}

Status SettingsDB::PutDefaultSettings(const GameSettings& settings) {
  return PutSettings("default", settings);
}

// Goes by file names alone and opens none of the files, so a set whose content is damaged is
// listed too.
Result<std::vector<StoredSet>> SettingsDB::ListSettings() {
  std::lock_guard<std::mutex> lock(mu_);
  Result<std::vector<fs::DirectoryEntry>> entries = fs::ListDirectory(".");
  if (!entries) return Errorf("unable to list settings: %s", entries.error().message());
  constexpr std::string_view kSuffix = ".json";
  std::vector<StoredSet> sets;
  for (const fs::DirectoryEntry& entry : *entries) {
    std::string_view file = entry.name;
    if (!entry.regular_file || file.size() <= kSuffix.size() || !file.ends_with(kSuffix)) {
      continue;
    }
    std::string name(file.substr(0, file.size() - kSuffix.size()));
    // The name has to lead back to the very same file name. "Ahri.json" gives "Ahri", which the
    // store would write as "ahri.json", so it is not listed.
    if (!checkChampionName(name) || championToFileName(name) != file) continue;
    sets.push_back(StoredSet{std::move(name), entry.modified});
  }
  // The default comes first, the rest in byte order: "ahri", "default", "zed" become "default",
  // "ahri", "zed".
  std::sort(sets.begin(), sets.end(), [](const StoredSet& a, const StoredSet& b) {
    if ((a.name == "default") != (b.name == "default")) return a.name == "default";
    return a.name < b.name;
  });
  return sets;
}

// Returns false when there is no file to delete, and leaves the history alone then.
Result<bool> SettingsDB::DeleteSettings(std::string_view champion) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Status checked = checkChampionName(champion); !checked) return checked.error();
  const std::string file = championToFileName(champion);
  Result<bool> exists = fs::PathExists(file);
  if (!exists) {
    return Errorf("unable to delete settings of %s: %s", champion, exists.error().message());
  }
  if (!*exists) return false;
  // Kept before the removal, so a failure here leaves the file in place. There is no new content,
  // hence the nullopt.
  if (Status kept = KeepGeneration(file, std::nullopt); !kept) {
    return Errorf("unable to keep the previous settings of %s: %s", champion,
                  kept.error().message());
  }
  if (Status removed = fs::RemoveFile(file); !removed) {
    return Errorf("unable to delete settings of %s: %s", champion, removed.error().message());
  }
  return true;
}

// Passes on the answer of RestoreGeneration unchanged and adds the champion's name to an error
// only.
Result<bool> SettingsDB::UndoSettings(std::string_view champion) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Status checked = checkChampionName(champion); !checked) return checked.error();
  Result<bool> restored = RestoreGeneration(championToFileName(champion));
  if (!restored) {
    return Errorf("unable to restore settings of %s: %s", champion, restored.error().message());
  }
  return restored;
}

Result<std::optional<std::int64_t>> SettingsDB::LastKept(std::string_view champion) {
  std::lock_guard<std::mutex> lock(mu_);
  if (Status checked = checkChampionName(champion); !checked) return checked.error();
  return NewestGenerationTime(championToFileName(champion));
}

}  // namespace orvik::settingsdb
