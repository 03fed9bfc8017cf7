#include "settingsdb/history.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "settingsdb/directory.h"
#include "settingsdb/file_system.h"
#include "settingsdb/settingsdb.h"

namespace orvik::settingsdb {
namespace {

struct Generation {
  std::uint64_t number;
  std::string path;
  std::int64_t modified = 0;
};

// The number of the generation file `name` of `file`, when it is one:
// "<file>.<digits>". Anything else there (a temporary file, another file's
// generations) is not.
std::optional<std::uint64_t> GenerationNumber(std::string_view name, std::string_view file) {
  if (name.size() <= file.size() + 1 || name.substr(0, file.size()) != file ||
      name[file.size()] != '.') {
    return std::nullopt;
  }
  std::string_view digits = name.substr(file.size() + 1);
  if (digits.size() > 18) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return number;
}

// The generations of `file`, oldest first.
Result<std::vector<Generation>> ListGenerations(const std::string& file) {
  Result<bool> exists = HistoryFolderExists();
  if (!exists) return exists.error();
  if (!*exists) return std::vector<Generation>();
  // The folder holds the generations of every file: only this file's are
  // looked at.
  Result<std::vector<fs::DirectoryEntry>> entries = fs::ListDirectory(
      kHistoryDirectory,
      [&file](std::string_view name) { return GenerationNumber(name, file).has_value(); });
  if (!entries) return entries.error();
  std::vector<Generation> generations;
  for (const fs::DirectoryEntry& entry : *entries) {
    if (!entry.regular_file) continue;
    if (std::optional<std::uint64_t> n = GenerationNumber(entry.name, file)) {
      generations.push_back(
          {*n, std::string(kHistoryDirectory) + "/" + entry.name, entry.modified});
    }
  }
  std::sort(generations.begin(), generations.end(),
            [](const Generation& a, const Generation& b) { return a.number < b.number; });
  return generations;
}

}  // namespace

Result<bool> HistoryFolderExists() {
  Result<fs::EntryKind> kind = fs::KindOf(kHistoryDirectory);
  if (!kind) return kind.error();
  if (*kind == fs::EntryKind::kOther) {
    return Errorf(
        "the folder %s in the settings folder is a link or a file, not a plain folder, so "
        "earlier settings are neither kept nor put back: make it a plain folder",
        kHistoryDirectory);
  }
  return *kind == fs::EntryKind::kDirectory;
}

Status KeepGeneration(const std::string& file, std::optional<std::string_view> replacement) {
  Result<bool> exists = fs::PathExists(file);
  if (!exists) return exists.error();
  if (!*exists) return OkStatus();
  // What cannot be read (a directory under the file's name, a file too large
  // for a set) cannot be kept; the write or removal that follows reports
  // what is wrong with it, or replaces it.
  Result<std::string> current = fs::ReadWholeFile(file, kMaxSetFileBytes);
  if (!current) return OkStatus();
  if (current->empty() || (replacement && *replacement == *current)) return OkStatus();

  Result<std::vector<Generation>> generations = ListGenerations(file);
  if (!generations) return generations.error();
  if (!generations->empty()) {
    Result<std::string> newest = fs::ReadWholeFile(generations->back().path, kMaxSetFileBytes);
    if (newest && *newest == *current) return OkStatus();
  }

  if (Status made = fs::CreateDirectories(kHistoryDirectory, directoryPerms); !made) {
    return made;
  }
  const std::uint64_t number = generations->empty() ? 1 : generations->back().number + 1;
  Generation kept{number, fmt::sprintf("%s/%s.%d", kHistoryDirectory, file, number), 0};
  if (Status written = fs::WriteFileAtomically(kept.path, *current, filePerms); !written) {
    return written;
  }
  generations->push_back(std::move(kept));

  // The oldest beyond the limit go, oldest first, so a crash here leaves the
  // newest ones.
  const size_t keep = static_cast<size_t>(kHistoryGenerations);
  for (size_t i = 0; i + keep < generations->size(); ++i) {
    const std::string& path = (*generations)[i].path;
    if (Status removed = fs::RemoveFile(path); !removed) {
      // Gone already: another writer of the same folder dropped it first.
      Result<bool> still = fs::PathExists(path);
      if (!still || *still) return removed;
    }
  }
  return OkStatus();
}

Result<bool> RestoreGeneration(const std::string& file) {
  Result<std::vector<Generation>> generations = ListGenerations(file);
  if (!generations) return generations.error();
  if (generations->empty()) return false;
  const std::string& newest = generations->back().path;
  Result<std::string> content = fs::ReadWholeFile(newest, kMaxSetFileBytes);
  if (!content) return content.error();
  if (Status written = fs::WriteFileAtomically(file, *content, filePerms); !written) {
    return written.error();
  }
  if (Status removed = fs::RemoveFile(newest); !removed) return removed.error();
  return true;
}

Result<std::vector<std::string>> Generations(const std::string& file) {
  Result<std::vector<Generation>> generations = ListGenerations(file);
  if (!generations) return generations.error();
  std::vector<std::string> paths;
  for (Generation& g : *generations) paths.push_back(std::move(g.path));
  return paths;
}

Result<std::optional<std::int64_t>> NewestGenerationTime(const std::string& file) {
  Result<std::vector<Generation>> generations = ListGenerations(file);
  if (!generations) return generations.error();
  if (generations->empty()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(generations->back().modified);
}

}  // namespace orvik::settingsdb
