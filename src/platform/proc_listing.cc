#include "platform/proc_listing.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace orvik::platform {
namespace {

// The process id named by a /proc entry, or -1 for entries that are not
// processes ("self", "net", ...).
int64_t ProcessId(const std::string& name) {
  if (name.empty() || name.size() > 18) return -1;
  int64_t pid = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Reads a whole small file; empty when it cannot be read. (C stdio, since a
// read failing with ESRCH makes a std::filebuf throw.)
std::string ReadSmallFile(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.string().c_str(), "rb"),
                                                       &std::fclose);
  if (!file) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  if (std::ferror(file.get())) return {};
  return text;
}

// Reads a process's command line as its arguments joined by single spaces.
// Empty when the process has gone or has no command line.
std::string ReadCommandLine(const std::filesystem::path& cmdline_path) {
  std::string raw = ReadSmallFile(cmdline_path);
  // Arguments are each terminated by NUL; a process that rewrote its command
  // line may have dropped the last one.
  if (!raw.empty() && raw.back() == '\0') raw.pop_back();
  std::replace(raw.begin(), raw.end(), '\0', ' ');
  return raw;
}

// The real user id from a process's status file, or none when it cannot be
// read.
std::optional<uint32_t> RealUserId(const std::filesystem::path& status_path) {
  const std::string status = ReadSmallFile(status_path);
  std::string_view rest = status;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("Uid:")) continue;
    line.remove_prefix(4);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    uint64_t uid = 0;
    const std::from_chars_result parsed =
        std::from_chars(line.data() + first, line.data() + line.size(), uid);
    if (parsed.ec != std::errc() || uid > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> CurrentUserId() {
#if defined(_WIN32)
  return std::nullopt;
#else
  return static_cast<uint32_t>(::getuid());
#endif
}

Result<std::string> ListProcessCommandLines(std::string_view needle, const std::string& proc_root,
                                            std::optional<uint32_t> uid) {
  std::error_code ec;
  std::filesystem::directory_iterator it(proc_root, ec);
  if (ec) return Errorf("open %s: %s", proc_root, ec.message());

  std::vector<std::pair<int64_t, std::string>> found;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    const int64_t pid = ProcessId(it->path().filename().string());
    if (pid < 0) continue;
    std::string line = ReadCommandLine(it->path() / "cmdline");
    if (line.empty() || line.find(needle) == std::string::npos) continue;
    if (uid && RealUserId(it->path() / "status") != uid) continue;
    found.emplace_back(pid, std::move(line));
  }
  if (ec) return Errorf("read %s: %s", proc_root, ec.message());

  std::sort(found.begin(), found.end());
  std::string listing;
  for (const auto& [pid, line] : found) {
    listing += line;
    listing += '\n';
  }
  return listing;
}

}  // namespace orvik::platform
