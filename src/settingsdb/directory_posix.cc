// POSIX implementation of directory.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "settingsdb/directory.h"
#include "settingsdb/path_error_posix.h"

namespace orvik::settingsdb::fs {

Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path, const NameFilter& keep) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return PathError("open", path, errno);
  std::vector<DirectoryEntry> entries;
  for (;;) {
    // readdir returns null both at the end of the directory and on failure, and only errno tells
    // the two apart, so it is cleared before each call.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        // The error is built before closedir, which may change errno.
        Error error = PathError("read", path, errno);
        closedir(dir);
        return error;
      }
      break;
    }
    std::string name = entry->d_name;
    // The filter runs before fstatat, so a name it refuses costs no file-system query.
    if (name == "." || name == ".." || (keep && !keep(name))) continue;
    struct stat st;
    // The name is looked up relative to the open directory, and a link is examined itself: one
    // that points to a file is listed with regular_file false.
    if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed meanwhile
      Error error = PathError("stat", path + "/" + name, errno);
      closedir(dir);
      return error;
    }
    entries.push_back(DirectoryEntry{std::move(name), S_ISREG(st.st_mode) != 0,
                                     static_cast<std::int64_t>(st.st_mtime)});
  }
  closedir(dir);
  return entries;
}

Status RemoveFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return PathError("remove", path, errno);
  return OkStatus();
}

Result<EntryKind> KindOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    // A missing parent folder also gives ENOENT and so counts as kMissing.
    if (errno == ENOENT) return EntryKind::kMissing;
    return PathError("stat", path, errno);
  }
  return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
}

}  // namespace orvik::settingsdb::fs
