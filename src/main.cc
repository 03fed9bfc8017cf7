// Orvik: keeps the game client's input settings per champion and puts the
// right set into the client whenever a game starts.
//
// Start-up opens the settings store (fatal on failure), checks the trust
// anchor for the client's local API, starts the console reader, and then runs
// the client cycle for as long as the process lives. "--version" and "--help"
// print and end (cli/arguments.h); the environment settings are described in
// README.md.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "defaults/step.h"
#include "discovery/discovery.h"
#include "driver/cycle.h"
#include "driver/options.h"
#include "gamesettings/gamesettings.h"
#include "groups/groups.h"
#include "iopublisher/iopublisher.h"
#include "journal/journal.h"
#include "opsys/opsys.h"
#include "platform/console.h"
#include "platform/quit.h"
#include "platform/signals.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace {

// Removes the variable `name` from the environment.
void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvik;

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const cli::Parsed parsed = cli::ParseArguments(args);
  switch (parsed.action) {
    case cli::Action::kRun:
      break;
    case cli::Action::kVersion:
      std::fputs(cli::VersionText(cli::ThisBuild()).c_str(), stdout);
      return cli::ExitStatus(parsed.action);
    case cli::Action::kHelp:
      std::fputs(cli::UsageText().c_str(), stdout);
      return cli::ExitStatus(parsed.action);
    case cli::Action::kUsageError:
      std::fprintf(stderr, "%s\n\n%s", parsed.error.c_str(), cli::UsageText().c_str());
      return cli::ExitStatus(parsed.action);
  }

  // TLS libraries write every session's keys to the file this names; the
  // connection to the client carries its API password.
  UnsetEnvironment("SSLKEYLOGFILE");

  // A client that closes its connection mid-request must not end the
  // process. Prompts and reports are written out at once.
  platform::IgnoreSigpipe();
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  platform::UseUtf8Console();
  // A selection in the console window must not hold the log (and with it
  // nothing else: the log never waits); the console's mode goes back at exit.
  platform::DisableQuickEdit();
  plog::SetExitHook(platform::RestoreConsoleMode);

  driver::Process process{opsys::Current(), nullptr, nullptr, nullptr, driver::Options{}};
  // Ctrl-C, a closed console or terminal, log-off, shutdown, a kill: the same
  // way out as "exit", the event stream closed.
  platform::OnQuitRequest([closer = process.streamCloser] { driver::QuitNow(*closer); });

  // Before the settings store, which changes the working directory.
  Result<driver::Options> options = driver::ReadOptions();
  if (!options) {
    plog::FatalfWithCode("unable to load the game client's CA certificate: %s\n",
                         options.error().message());
  }
  process.options = std::move(*options);

  Result<std::shared_ptr<settingsdb::SettingsDB>> settingsDB =
      settingsdb::NewSettingsDB(process.opSys);
  if (!settingsDB) {
    plog::FatalfWithCode("unable to set up settings db: %s\n", settingsDB.error().message());
  }
  process.settingsDB = *settingsDB;
  // An open entry left by an earlier run is finished by the first pass.
  process.journal = std::make_shared<journal::Journal>(
      journal::Journal::Open(process.settingsDB->path() + "/" + journal::kFileName));
  // A change of the default that the last run left half done is finished or
  // taken back before anything reads the sets; the log says which.
  if (Result<std::optional<std::string>> recovered = defaults::RecoverStep(*process.settingsDB);
      !recovered) {
    plog::ErrorfWithBackup("Unable to finish the last change of your default: %s\n",
                           recovered.error().message());
  } else if (recovered->has_value()) {
    plog::Infof("%s\n", **recovered);
  }
  // Which champions share a set; a group whose set is gone is said now.
  process.groups = groups::Groups::Open(process.settingsDB->path() + "/" + groups::kFileName);
  groups::ReportMissingSets(*process.groups, [&process](std::string_view set) {
    Result<std::optional<gamesettings::GameSettings>> saved = process.settingsDB->GetSettings(set);
    return !saved || saved->has_value();  // a set that cannot be read is reported where used
  });

  std::unique_ptr<iopublisher::IOPublisher> ioPublisher = iopublisher::NewIOPublisher();
  process.ioPublisher = ioPublisher.get();
  process.discovery = &discovery::DefaultDiscovery();

  driver::RunClientCycle(process);
}
