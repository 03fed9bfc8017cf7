// Windows implementation of file_system.h. Paths are converted from UTF-8 to
// UTF-16 and handed to the wide-character API, so names outside the ANSI
// code page work.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "settingsdb/file_system.h"
#include "settingsdb/path_error_win32.h"

namespace orvik::settingsdb::fs {
namespace {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  int n =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), n, nullptr,
                      nullptr);
  return narrow;
}

bool IsNotExist(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name for a new temporary file of `path`, different for every call in
// this process and from every other live process.
std::string NextTempFileName(const std::string& path) {
  static std::atomic<unsigned long> sequence{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(sequence.fetch_add(1) + 1) + ".tmp";
}

// Creates a new temporary file for `path` that no other writer uses and
// opens it for writing; sets `temp` to its name. A name that is taken (left
// by a killed writer) is skipped, never reused.
Result<HANDLE> CreateTempFile(const std::string& path, std::string* temp) {
  for (int attempt = 0;; ++attempt) {
    *temp = NextTempFileName(path);
    HANDLE file = CreateFileW(Widen(*temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    DWORD code = GetLastError();
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 99) {
      return PathError("open", *temp, code);
    }
  }
}

// Fills the new temporary file `file` (named `temp`) with `contents` and
// flushes it to the disk; closes `file` in any case.
Status FillTempFile(HANDLE file, const std::string& temp, std::string_view contents) {
  while (!contents.empty()) {
    DWORD chunk = contents.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(contents.size());
    DWORD written = 0;
    if (!WriteFile(file, contents.data(), chunk, &written, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      return PathError("write", temp, code);
    }
    contents.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) {
    DWORD code = GetLastError();
    CloseHandle(file);
    return PathError("sync", temp, code);
  }
  if (!CloseHandle(file)) return PathError("close", temp, GetLastError());
  return OkStatus();
}

// Whether Windows refused a rename for a reason that passes: another
// program has the file open (or locked) and does not share it for that.
bool IsRefusedForNow(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

// One call's run through the pauses of a RetryPauses.
class RetryRun {
 public:
  explicit RetryRun(const RetryPauses& retry) : retry_(retry) {}

  // Waits the next pause and returns true; false when none is left.
  bool Pause() {
    if (next_ >= retry_.pauses.size()) return false;
    waited_ += retry_.pauses[next_];
    retry_.sleep(retry_.pauses[next_++]);
    return true;
  }

  // `error`, the refusal after the last pause, with the tries and the time
  // they took.
  Error Exhausted(const Error& error) const {
    if (next_ == 0) return error;
    return Errorf("%s (still refused after %d tries over %d ms)", error.message(), next_ + 1,
                  waited_.count());
  }

 private:
  const RetryPauses& retry_;
  size_t next_ = 0;
  std::chrono::milliseconds waited_{0};
};

}  // namespace

Result<bool> PathExists(const std::string& path) {
  if (GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD code = GetLastError();
  if (IsNotExist(code)) return false;
  return PathError("stat", path, code);
}

Status CreateDirectories(const std::string& path, int /*perms*/) {
  if (path.empty()) return PathError("mkdir", path, ERROR_PATH_NOT_FOUND);
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    if (IsSeparator(path[i - 1])) continue;
    std::string prefix = path.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == ':') continue;  // a drive, "C:"
    if (IsDirectory(prefix)) continue;
    if (CreateDirectoryW(Widen(prefix).c_str(), nullptr)) continue;
    DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && IsDirectory(prefix)) continue;
    return PathError("mkdir", prefix, code);
  }
  return OkStatus();
}

Status ChangeDirectory(const std::string& path) {
  if (!SetCurrentDirectoryW(Widen(path).c_str())) {
    return PathError("chdir", path, GetLastError());
  }
  return OkStatus();
}

Result<std::string> ReadWholeFile(const std::string& path, std::size_t maxBytes) {
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathError("open", path, GetLastError());
  // A pipe or a device would be read until its writer stops.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return Errorf("%s is not a plain file", path);
  }
  std::string contents;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      return PathError("read", path, code);
    }
    if (n == 0) break;
    contents.append(buffer.data(), n);
    if (contents.size() > maxBytes) {
      CloseHandle(file);
      return Errorf("%s is larger than %d bytes", path, maxBytes);
    }
  }
  CloseHandle(file);
  return contents;
}

bool IsTempFileName(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".tmp";
}

Status WriteFileAtomically(const std::string& path, std::string_view contents, int /*perms*/,
                           const RetryPauses& retry) {
  RetryRun again(retry);
  // Opening for writing fails where writing in place would: a read-only
  // file, a directory, a file another program holds locked. A sharing or
  // lock violation may be a program that holds the file for a moment;
  // "access denied" here is the file itself (read-only, a directory).
  std::wstring wide = Widen(path);
  for (;;) {
    HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      break;
    }
    DWORD code = GetLastError();
    if (IsNotExist(code)) break;
    if (code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION) {
      return PathError("open", path, code);
    }
    if (!again.Pause()) return again.Exhausted(PathError("open", path, code));
  }

  std::string temp;
  Result<HANDLE> file = CreateTempFile(path, &temp);
  if (!file) return file.error();
  // From here on the temporary file is this call's own, to remove on failure.
  std::wstring wide_temp = Widen(temp);
  if (Status written = FillTempFile(*file, temp, contents); !written) {
    DeleteFileW(wide_temp.c_str());
    return written.error();
  }
  // The probe passed, so "access denied" now is a program that holds the
  // file open without letting it be replaced, not the file itself.
  while (!MoveFileExW(wide_temp.c_str(), wide.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    if (IsRefusedForNow(code) && again.Pause()) continue;
    Error error = Errorf("rename %s %s: %s", temp, path, platform::WindowsErrorText(code));
    DeleteFileW(wide_temp.c_str());
    return IsRefusedForNow(code) ? again.Exhausted(error) : error;
  }
  return OkStatus();
}

FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path, int /*perms*/) {
  // The handle is not inheritable (no security attributes), so started
  // programs do not keep the lock.
  HANDLE file = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return PathError("open", path, GetLastError());
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    DWORD code = GetLastError();
    CloseHandle(file);
    if (code == ERROR_LOCK_VIOLATION) return std::unique_ptr<FileLock>();
    return PathError("lock", path, code);
  }
  return std::make_unique<FileLock>(reinterpret_cast<std::intptr_t>(file));
}

std::optional<std::string> GetEnv(const char* name) {
  std::wstring wide_name = Widen(name);
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::vector<wchar_t> value(size);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return Narrow(value.data(), n);
}

Status RenameWithoutReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` makes it fail.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), 0)) {
    return Errorf("rename %s %s: %s", from, to, platform::WindowsErrorText(GetLastError()));
  }
  return OkStatus();
}

}  // namespace orvik::settingsdb::fs
