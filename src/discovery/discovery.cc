#include "discovery/discovery.h"

#include <cstdio>
#include <thread>
#include <utility>

#include "platform/proc_listing.h"
#include "platform/run_program.h"
#include "plog/plog.h"

namespace orvik::discovery {
namespace {

constexpr std::chrono::seconds kProbeInterval{10};

bool IsPortChar(char c) { return c >= '0' && c <= '9'; }

bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-';
}

// The port in `digits` (ASCII digits), without leading zeros, when it is one
// that can be connected to: 1 to 65535.
bool UsablePort(std::string_view digits, std::string* port) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 5) return false;
  if (digits.size() == 5 && digits > "65535") return false;
  port->assign(digits);
  return true;
}

enum class Found { kNoPort, kNoPassword, kClient };

// Searches `listing` line by line for the first command line that holds
// both a usable port and the password argument.
Found FindClient(std::string_view listing, ClientInfo* info) {
  Found found = Found::kNoPort;
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);

    std::string digits;
    if (!FindArgument(line, "--app-port=", &IsPortChar, &digits)) continue;
    if (!UsablePort(digits, &info->port)) continue;
    found = Found::kNoPassword;
    if (FindArgument(line, "--remoting-auth-token=", &IsTokenChar, &info->authToken)) {
      return Found::kClient;
    }
  }
  *info = ClientInfo{};
  return found;
}

void SleepFor(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

void PrintToStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

bool FindArgument(std::string_view listing, std::string_view prefix, bool (*allowed)(char),
                  std::string* value) {
  size_t at = listing.find(prefix);
  if (at == std::string_view::npos) return false;
  size_t begin = at + prefix.size();
  size_t end = begin;
  while (end < listing.size() && allowed(listing[end])) ++end;
  value->assign(listing.substr(begin, end - begin));
  return true;
}

Result<std::string> getProcessesWindows(std::chrono::milliseconds time_limit) {
  bool started = false;
  Result<std::string> wmic = platform::RunProgram(
      "wmic", {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "GET", "commandline"}, &started,
      time_limit);
  if (wmic) return wmic;
  if (started) return Errorf("Unable to get current windows processes: %s", wmic.error().message());

  // wmic is off by default from Windows 11 24H2 and gone in 25H2.
  Result<std::string> powershell =
      platform::RunProgram("powershell",
                           {"-NoProfile", "-NonInteractive", "-Command",
                            "Get-CimInstance Win32_Process -Filter \"name='LeagueClientUx.exe'\" | "
                            "Select-Object -ExpandProperty CommandLine"},
                           nullptr, time_limit);
  if (powershell) return powershell;
  return Errorf("Unable to get current windows processes: %s",
                wmic.error().message() + "; " + powershell.error().message());
}

Result<std::string> getProcessesMac(std::chrono::milliseconds time_limit) {
  Result<std::string> listing =
      platform::RunProgram("bash", {"-c", "ps -A | grep LeagueClientUx"}, nullptr, time_limit);
  if (!listing) return Errorf("Unable to get current mac processes: %s", listing.error().message());
  return listing;
}

Result<std::string> getProcessesLinux() {
  const std::optional<uint32_t> uid = platform::CurrentUserId();
  Result<std::string> listing = platform::ListProcessCommandLines("LeagueClientUx", "/proc", uid);
  if (!listing) {
    return Errorf("Unable to get current linux processes: %s", listing.error().message());
  }
  return listing;
}

Discovery::Discovery() : Discovery(Deps{}) {}

Discovery::Discovery(Deps deps) : deps_(std::move(deps)) {
  if (!deps_.sleep) deps_.sleep = &SleepFor;
  if (!deps_.print) deps_.print = &PrintToStdout;
}

Result<ClientInfo> Discovery::waitForPortAndToken(const opsys::OpSys& opSys) {
  for (;;) {
    Result<ClientInfo> info = getClientInfo(opSys);
    if (!info) return info.error();
    if (!info->port.empty() || !info->authToken.empty()) return info;
    deps_.sleep(kProbeInterval);
  }
}

Result<ClientInfo> Discovery::getClientInfo(const opsys::OpSys& opSys) {
  Result<std::string> listing = Error("");
  if (opSys.IsWindows()) {
    listing = deps_.windows();
  } else if (opSys.IsMac()) {
    listing = deps_.mac();
  } else if (opSys.IsLinux()) {
    listing = deps_.linux();
  } else {
    return Errorf("unrecognized OS: %s", opSys.String());
  }
  if (!listing) return listing.error();

  ClientInfo info;
  const Found found = FindClient(*listing, &info);
  if (found == Found::kNoPort) {
    if (!clientErrorDisplayed_) {
      deps_.print("Please open the League of Legends client\n");
      clientErrorDisplayed_ = true;
    } else {
      plog::Periodicf("League of Legends client must be running (portMatch)\n");
    }
    return ClientInfo{};
  }
  clientErrorDisplayed_ = false;

  if (found == Found::kNoPassword) {
    plog::Periodicf("League of Legends client must be running (authMatch)\n");
    return ClientInfo{};
  }
  return info;
}

Discovery& DefaultDiscovery() {
  static Discovery* discovery = new Discovery();  // lives until the process ends
  return *discovery;
}

}  // namespace orvik::discovery
