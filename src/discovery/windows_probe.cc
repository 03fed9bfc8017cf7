#include "discovery/windows_probe.h"

#include "discovery/client_args.h"
#include "plog/plog.h"

namespace orvik::discovery {
namespace {

// The text may point into command_line.error, so it is valid only as long as that object.
// Arguments that were read get this far only with a port and no password, hence the fixed wording.
const char* Why(const CommandLine& command_line) {
  switch (command_line.status) {
    case CommandLine::Status::kRead:
      return command_line.args.empty() ? "empty" : "without a password";
    case CommandLine::Status::kAccessDenied:
      return "access denied";
    default:
      return command_line.error.c_str();
  }
}

}  // namespace

Result<Sighting> ProbeWindows(ProcessReader& reader, const AnswerCheck& answers) {
  Result<std::vector<uint32_t>> pids = reader.ListClientProcesses();
  if (!pids) return Errorf("Unable to get current windows processes: %s", pids.error().message());

  Sighting sighting;
  ClientChoice choice(answers);
  for (uint32_t pid : *pids) {
    const CommandLine command_line = reader.ReadCommandLine(pid);
    if (command_line.status == CommandLine::Status::kGone) continue;
    if (command_line.status == CommandLine::Status::kRead && !command_line.args.empty()) {
      ClientInfo info;
      const Found found = FindClientArgs(command_line.args, &info);
      if (found == Found::kClient) {
        if (choice.Offer(std::move(info))) break;
        continue;
      }
      if (found == Found::kNoPort) continue;
      // A port without a password: both come from the lockfile, as on the
      // other systems; when it fails, the sighting still says a client was
      // seen without its password.
      sighting.found = Found::kNoPassword;
    }

    Result<std::string> directory = reader.ImageDirectory(pid);
    if (!directory) {
      plog::Debugf("LeagueClientUx.exe %d: command line %s, folder unknown: %s\n", pid,
                   Why(command_line), directory.error().message());
      continue;
    }
    const std::string path = LockfilePath(*directory);
    Result<ClientInfo> info = ClientFromLockfile(reader, path);
    if (info) {
      if (choice.Offer(std::move(*info))) break;
      continue;
    }
    plog::Debugf("LeagueClientUx.exe %d: command line %s, lockfile %s not used: %s\n", pid,
                 Why(command_line), path, info.error().message());
  }
  if (std::optional<ClientInfo> chosen = choice.Take()) {
    return Sighting{Found::kClient, std::move(*chosen)};
  }
  return sighting;
}

}  // namespace orvik::discovery
