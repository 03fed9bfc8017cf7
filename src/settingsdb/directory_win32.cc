// Windows implementation of directory.h, through the wide-character API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "settingsdb/directory.h"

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

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (n > 0 && buffer != nullptr) {
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ' ||
                     buffer[n - 1] == L'.')) {
      --n;
    }
    message = Narrow(buffer, n);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

Error PathError(const char* op, const std::string& path, DWORD code) {
  return Errorf("%s %s: %s", op, path, SystemMessage(code));
}

// A FILETIME (100-nanosecond steps since 1601-01-01 UTC) in seconds since
// 1970-01-01 UTC.
std::int64_t UnixSeconds(const FILETIME& time) {
  ULARGE_INTEGER ticks;
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  constexpr std::int64_t kEpochDifference = 11644473600LL;  // 1601 to 1970, in seconds
  return static_cast<std::int64_t>(ticks.QuadPart / 10000000ULL) - kEpochDifference;
}

}  // namespace

Result<std::vector<DirectoryEntry>> ListDirectory(const std::string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Widen(path + "/*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return PathError("open", path, GetLastError());
  std::vector<DirectoryEntry> entries;
  do {
    std::string name = Narrow(data.cFileName, wcslen(data.cFileName));
    if (name == "." || name == "..") continue;
    const DWORD not_regular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    entries.push_back(DirectoryEntry{std::move(name), (data.dwFileAttributes & not_regular) == 0,
                                     UnixSeconds(data.ftLastWriteTime)});
  } while (FindNextFileW(find, &data));
  DWORD code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return PathError("read", path, code);
  return entries;
}

Status RemoveFile(const std::string& path) {
  if (!DeleteFileW(Widen(path).c_str())) return PathError("remove", path, GetLastError());
  return OkStatus();
}

}  // namespace orvik::settingsdb::fs
