// Windows implementation of directory.h, through the wide-character API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/win32_text.h"
#include "settingsdb/directory.h"
#include "settingsdb/path_error_win32.h"

namespace orvik::settingsdb::fs {
namespace {

// A FILETIME (100-nanosecond steps since 1601-01-01 UTC) in seconds since
// 1970-01-01 UTC.
std::int64_t UnixSeconds(const FILETIME& time) {
  // The two 32-bit halves are joined through the union, since a FILETIME need not be aligned for a
  // 64-bit read. For example, 116444736000000000 ticks make 11644473600 seconds, which gives 0,
  // the start of 1970; earlier times come out negative.
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  constexpr std::int64_t kEpochDifference = 11644473600LL;  // 1601 to 1970, in seconds
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) - kEpochDifference;
}

}  // namespace

Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path, const NameFilter& keep) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(platform::Widen(path + "/*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return PathError("open", path, GetLastError());
  std::vector<DirectoryEntry> entries;
  do {
    std::string name = platform::Narrow(data.cFileName);
    if (name == "." || name == ".." || (keep && !keep(name))) continue;
    // A reparse point counts as not regular even when it leads to a file, which matches the POSIX
    // listing, where links are not followed.
    const DWORD not_regular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    entries.push_back(DirectoryEntry{std::move(name), (data.dwFileAttributes & not_regular) == 0,
                                     UnixSeconds(data.ftLastWriteTime)});
  } while (FindNextFileW(find, &data));
  // Read before FindClose, which may overwrite the last error. The loop also ends when
  // FindNextFileW fails, and only ERROR_NO_MORE_FILES means that the listing is complete.
  DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return PathError("read", path, code);
  return entries;
}

Status RemoveFile(const std::string& path) {
  if (!DeleteFileW(platform::Widen(path).c_str())) return PathError("remove", path, GetLastError());
  return OkStatus();
}

Result<EntryKind> KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(platform::Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return EntryKind::kMissing;
    return PathError("stat", path, code);
  }
  // Symbolic links and junctions are reparse points, folders or not.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kOther;
  // Links have already returned above, so the directory bit here means a plain folder.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kOther;
}

}  // namespace orvik::settingsdb::fs
