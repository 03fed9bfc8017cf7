// Listing and removing files, for the settings list and the history of
// earlier generations; one implementation per platform (directory_posix.cc,
// directory_win32.cc). Paths and names are UTF-8 text, as in file_system.h,
// and failures come back in the same "<operation> <path>: <system message>"
// form.
#ifndef ORVIK_SETTINGSDB_DIRECTORY_H_
#define ORVIK_SETTINGSDB_DIRECTORY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace orvik::settingsdb::fs {

struct DirectoryEntry {
  std::string name;           // the entry's name, without its directory
  bool regular_file = false;  // false for directories and anything else
  std::int64_t modified = 0;  // last change, seconds since 1970-01-01 UTC
};

// Whether a listing takes the entry named `name`.
using NameFilter = std::function<bool(std::string_view name)>;

// The entries of the directory `path`, without "." and "..", in no
// particular order. An entry that vanishes while the listing runs is
// skipped. With `keep`, only the entries whose name it takes are listed;
// the others are not looked at (a large folder costs a name comparison per
// entry, not a file-system query).
Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path,
                                                  const NameFilter& keep = nullptr);

// Removes the file `path`. Removing a file that does not exist fails.
Status RemoveFile(const std::string& path);

// What `path` names, a link at its end not followed.
enum class EntryKind {
  kMissing,    // nothing
  kDirectory,  // a plain folder
  kOther,      // a file, or a link (a symbolic link, a Windows junction) to anything
};
// Fails for any other outcome than these (no permission, a parent that is a
// file).
Result<EntryKind> KindOf(const std::string& path);

}  // namespace orvik::settingsdb::fs

#endif  // ORVIK_SETTINGSDB_DIRECTORY_H_
