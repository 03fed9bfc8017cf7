#include "discovery/lockfile.h"

#include <vector>

namespace orvik::discovery {
namespace {

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t colon = text.find(':');
    fields.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    text.remove_prefix(colon + 1);
  }
}

bool ParsePid(std::string_view text, uint32_t* pid) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value == 0 || value > UINT32_MAX) return false;
  *pid = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

Result<Lockfile> ParseLockfile(std::string_view text) {
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (text.ends_with('\n')) {
    text.remove_suffix(1);
  }
  const std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() != 5) return Errorf("it has %d fields, not 5", fields.size());
  Lockfile lockfile;
  if (!ParsePid(fields[1], &lockfile.pid)) {
    return Error("its process id is not a number from 1 to 4294967295");
  }
  if (!UsablePort(fields[2], &lockfile.port)) {
    return Error("its port is not a number from 1 to 65535");
  }
  if (fields[3].empty()) return Error("its password is empty");
  if (fields[4] != "https") return Error("its protocol is not https");
  lockfile.password.assign(fields[3]);
  return lockfile;
}

std::string LockfilePath(std::string_view directory) {
  std::string path(directory);
  const bool windows = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += windows ? '\\' : '/';
  return path + "lockfile";
}

Result<ClientInfo> ClientFromLockfile(LockfileSource& source, const std::string& path) {
  Result<std::string> text = source.ReadLockfile(path);
  if (!text) return Errorf("cannot read it: %s", text.error().message());
  Result<Lockfile> lockfile = ParseLockfile(*text);
  if (!lockfile) return lockfile.error();
  if (!source.IsRunning(lockfile->pid)) {
    return Errorf("the process %d it names is not running", lockfile->pid);
  }
  return ClientInfo{std::move(lockfile->port), std::move(lockfile->password)};
}

}  // namespace orvik::discovery
