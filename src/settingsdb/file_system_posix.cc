// POSIX implementation of file_system.h.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/printf.h>

#include "settingsdb/file_system.h"
#include "settingsdb/path_error_posix.h"

namespace orvik::settingsdb::fs {
namespace {

// Closes `fd` unless it is -1; keeps errno as it was.
void CloseQuietly(int fd) {
  if (fd < 0) return;
  int saved = errno;
  close(fd);
  errno = saved;
}

Status WriteAll(int fd, std::string_view data, const std::string& name) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", name, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return OkStatus();
}

// The directory that holds `path`, for syncing a rename into it.
std::string ParentDirectory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A name for a new temporary file of `path`, different for every call in
// this process and from every other live process.
std::string NextTempFileName(const std::string& path) {
  static std::atomic<unsigned long> sequence{0};
  return fmt::sprintf("%s.%d-%d.tmp", path, static_cast<long>(getpid()), sequence.fetch_add(1) + 1);
}

// Creates a new temporary file for `path` that no other writer uses and
// opens it for writing; sets `temp` to its name. A name that is taken
// (left by a killed writer whose process number came round again) is
// skipped, never reused.
Result<int> CreateTempFile(const std::string& path, mode_t mode, std::string* temp) {
  for (int attempt = 0;; ++attempt) {
    *temp = NextTempFileName(path);
    int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST || attempt == 99) return PathError("open", *temp, errno);
  }
}

// Fills the new temporary file `fd` (named `temp`) with `contents` and
// flushes it to the disk; closes `fd` in any case. The file gets exactly
// `mode` when `exact_mode`.
Status FillTempFile(int fd, const std::string& temp, std::string_view contents, mode_t mode,
                    bool exact_mode) {
  if (exact_mode && fchmod(fd, mode) != 0) {
    Error error = PathError("chmod", temp, errno);
    CloseQuietly(fd);
    return error;
  }
  if (Status written = WriteAll(fd, contents, temp); !written) {
    CloseQuietly(fd);
    return written.error();
  }
  if (fsync(fd) != 0) {
    Error error = PathError("sync", temp, errno);
    CloseQuietly(fd);
    return error;
  }
  if (close(fd) != 0) return PathError("close", temp, errno);
  return OkStatus();
}

}  // namespace

Result<bool> PathExists(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return PathError("stat", path, errno);
}

Status CreateDirectories(const std::string& path, int perms) {
  if (path.empty()) return PathError("mkdir", path, ENOENT);
  // Walk the prefixes that end before each '/' and then the whole path,
  // making each one that is missing.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;  // "a//b" or a trailing '/'
    std::string prefix = path.substr(0, i);
    struct stat st;
    if (stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return PathError("mkdir", prefix, ENOTDIR);
    }
    if (mkdir(prefix.c_str(), static_cast<mode_t>(perms)) == 0) continue;
    int err = errno;
    // Made by someone else meanwhile: fine if it is a directory.
    if (err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      continue;
    }
    return PathError("mkdir", prefix, err);
  }
  return OkStatus();
}

Status ChangeDirectory(const std::string& path) {
  if (chdir(path.c_str()) != 0) return PathError("chdir", path, errno);
  return OkStatus();
}

Result<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return PathError("open", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Error error = PathError("stat", path, errno);
    CloseQuietly(fd);
    return error;
  }
  if (!S_ISREG(st.st_mode)) {
    CloseQuietly(fd);
    // Said as reading it would say.
    if (S_ISDIR(st.st_mode)) return PathError("read", path, EISDIR);
    return Errorf("%s is not a plain file", path);
  }
  std::string contents;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Error error = PathError("read", path, errno);
      CloseQuietly(fd);
      return error;
    }
    if (n == 0) break;
    contents.append(buffer.data(), static_cast<size_t>(n));
    if (contents.size() > maxBytes) {
      CloseQuietly(fd);
      return Errorf("%s is larger than %d bytes", path, maxBytes);
    }
  }
  close(fd);
  return contents;
}

bool IsTempFileName(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".tmp";
}

Status WriteFileAtomically(const std::string& path, std::string_view contents, int perms,
                           const RetryPauses& /*retry*/) {
  // Opening for writing (without truncating) fails exactly where writing the
  // file in place would fail; an existing file's mode is carried over.
  mode_t mode = static_cast<mode_t>(perms);
  bool existing = false;
  int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe >= 0) {
    struct stat st;
    if (fstat(probe, &st) == 0) {
      mode = st.st_mode & 07777;
      existing = true;
    }
    close(probe);
  } else if (errno != ENOENT) {
    return PathError("open", path, errno);
  }

  std::string temp;
  Result<int> fd = CreateTempFile(path, mode, &temp);
  if (!fd) return fd.error();
  // From here on the temporary file is this call's own, to remove on failure.
  if (Status written = FillTempFile(*fd, temp, contents, mode, existing); !written) {
    unlink(temp.c_str());
    return written.error();
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    Error error = Errorf("rename %s %s: %s", temp, path, std::generic_category().message(errno));
    unlink(temp.c_str());
    return error;
  }
  // Make the rename itself durable. The new content is already in place and
  // visible, so a failure here is not reported.
  int dir = open(ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return OkStatus();
}

FileLock::~FileLock() { close(static_cast<int>(handle_)); }

Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path, int perms) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                static_cast<mode_t>(perms));
  if (fd < 0) return PathError("open", path, errno);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    CloseQuietly(fd);
    if (err == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    return PathError("lock", path, err);
  }
  return std::make_unique<FileLock>(fd);
}

std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status RenameWithoutReplacing(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return PathError("rename over", to, EEXIST);
  if (rename(from.c_str(), to.c_str()) != 0) {
    return Errorf("rename %s %s: %s", from, to, std::generic_category().message(errno));
  }
  return OkStatus();
}

}  // namespace orvik::settingsdb::fs
