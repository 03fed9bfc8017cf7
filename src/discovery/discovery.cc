#include "discovery/discovery.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "discovery/client_choice.h"
#include "discovery/windows_probe.h"
#include "platform/proc_listing.h"
#include "platform/run_program.h"
#include "plog/plog.h"

namespace orvik::discovery {
namespace {

constexpr std::chrono::seconds kProbeInterval{10};

// Searches `listing` line by line for the command lines that hold both a
// usable port and the password argument; a line with a usable port but no
// password may take both from the lockfile its install directory holds.
// Takes the first such client, or a later one when it does not answer
// (ClientChoice).
Sighting FindClient(std::string_view listing, LockfileSource& lockfiles,
                    const AnswerCheck& answers) {
  Sighting sighting;
  ClientChoice choice(answers);
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);

    std::string digits;
    ClientInfo info;
    if (!FindArgument(line, "--app-port=", &IsPortChar, &digits)) continue;
    if (!UsablePort(digits, &info.port)) continue;
    sighting.found = Found::kNoPassword;
    if (FindArgument(line, "--remoting-auth-token=", &IsTokenChar, &info.authToken)) {
      if (choice.Offer(std::move(info))) break;
      continue;
    }
    std::string directory;
    if (!FindInstallDirectory(line, &directory)) continue;
    const std::string path = LockfilePath(directory);
    Result<ClientInfo> from_lockfile = ClientFromLockfile(lockfiles, path);
    if (from_lockfile) {
      if (choice.Offer(std::move(*from_lockfile))) break;
      continue;
    }
    plog::Debugf("command line without a password, lockfile %s not used: %s\n", path,
                 from_lockfile.error().message());
  }
  if (std::optional<ClientInfo> chosen = choice.Take()) {
    return Sighting{Found::kClient, std::move(*chosen)};
  }
  return sighting;
}

void SleepFor(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

void PrintToStdout(std::string_view text) { plog::WriteOutput(stdout, text); }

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

bool FindInstallDirectory(std::string_view line, std::string* directory) {
  constexpr std::string_view kName = "--install-directory=";
  const size_t at = line.find(kName);
  if (at == std::string_view::npos) return false;
  // The whole argument may be quoted ("--install-directory=C:/x y"), or
  // just its value.
  const bool quoted_argument = at > 0 && line[at - 1] == '"';
  std::string_view value = line.substr(at + kName.size());
  // A mark that is missing gives npos, so min picks the other, and with neither the rest of the
  // line stays. The second mark is for quoted arguments: C:/LoL" "--app-port=1" is cut to C:/LoL"
  // and loses its quote below.
  value = value.substr(0, std::min(value.find(" --"), value.find(" \"--")));
  // Comes before the quotes are looked at, since a '\r' at the line's end would hide the closing
  // one.
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
    value.remove_suffix(1);
  }
  if (quoted_argument && value.ends_with('"')) {
    value.remove_suffix(1);
  } else if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.empty()) return false;
  directory->assign(value);
  return true;
}

Result<Sighting> getProcessesWindows(const AnswerCheck& answers) {
#if defined(_WIN32)
  static ProcessReader* reader = NewProcessReader().release();  // lives until the process ends
  return ProbeWindows(*reader, answers);
#else
  (void)answers;
  return Error("Unable to get current windows processes: not a Windows build");
#endif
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
  // These three have no default in Deps, so an empty one is filled in here.
  if (deps_.lockfiles == nullptr) deps_.lockfiles = &SystemLockfileSource();
  if (!deps_.sleep) deps_.sleep = &SleepFor;
  if (!deps_.print) deps_.print = &PrintToStdout;
}

Result<ClientInfo> Discovery::waitForPortAndToken(const opsys::OpSys& opSys,
                                                  const AnswerCheck& answers) {
  for (;;) {
    Result<ClientInfo> info = getClientInfo(opSys, answers);
    if (!info) return info.error();
    if (!info->port.empty() || !info->authToken.empty()) return info;
    deps_.sleep(kProbeInterval);
  }
}

Result<ClientInfo> Discovery::getClientInfo(const opsys::OpSys& opSys, const AnswerCheck& answers) {
  Result<Sighting> sighting = Error("");
  if (opSys.IsWindows()) {
    sighting = deps_.windows(answers);
  } else if (opSys.IsMac() || opSys.IsLinux()) {
    Result<std::string> listing = opSys.IsMac() ? deps_.mac() : deps_.linux();
    if (!listing) return listing.error();
    sighting = FindClient(*listing, *deps_.lockfiles, answers);
  } else {
    return Errorf("unrecognized OS: %s", opSys.String());
  }
  if (!sighting) return sighting.error();

  if (sighting->found == Found::kNoPort) {
    if (!clientErrorDisplayed_) {
      deps_.print("Please open the League of Legends client\n");
      clientErrorDisplayed_ = true;
    } else {
      plog::Periodicf("League of Legends client must be running (portMatch)\n");
    }
    return ClientInfo{};
  }
  clientErrorDisplayed_ = false;

  if (sighting->found == Found::kNoPassword) {
    plog::Periodicf("League of Legends client must be running (authMatch)\n");
    return ClientInfo{};
  }
  return std::move(sighting->info);
}

Discovery& DefaultDiscovery() {
  static Discovery* discovery = new Discovery();  // lives until the process ends
  return *discovery;
}

}  // namespace orvik::discovery
