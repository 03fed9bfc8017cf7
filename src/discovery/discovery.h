// Finding the running game client and reading the port and the password of
// its local API.
//
// On Windows a probe starts no program: it reads the command lines of the
// processes named LeagueClientUx.exe itself (ProbeWindows), and falls back
// to the client's lockfile for a process whose command line it may not read
// (a client run as administrator).
//
// On macOS and Linux a probe takes the process listing of the client's
// processes, one command line per line, and takes both values from the same
// command line: the first one (or, when it does not answer, a later one:
// client_choice.h) that holds "--app-port=" followed by a usable
// port (ASCII digits giving 1 to 65535) and "--remoting-auth-token=", whose
// value is the ASCII letters, digits, "_" and "-" that follow. A password is
// thus never sent to another process's port, and an empty, zero or too large
// port counts as no client found yet. A command line with a usable port but
// no password that names "--install-directory=" takes both values from the
// lockfile in that folder instead, when the lockfile passes its checks.
//
// waitForPortAndToken probes at once and then every 10 seconds until a
// probe finds the client or fails. The first probe that finds no usable port
// prints a notice asking the user to open the client on standard output;
// later misses only log, until a probe finds a usable port again
// (clientErrorDisplayed). The password is never logged or printed.
#ifndef ORVIK_DISCOVERY_DISCOVERY_H_
#define ORVIK_DISCOVERY_DISCOVERY_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "discovery/client_choice.h"
#include "discovery/client_info.h"
#include "discovery/lockfile.h"
#include "opsys/opsys.h"
#include "platform/run_program.h"

namespace orvik::discovery {

// Windows: one probe through the system's ProcessReader (ProbeWindows).
// Fails in builds for other systems.
Result<Sighting> getProcessesWindows(const AnswerCheck& answers = nullptr);

// The process listings of the other systems. Each returns the listing's
// bytes or an error naming the system and the cause. A listing program still
// running after `time_limit` is ended and the listing fails, naming the
// program and the limit.
//
// macOS: `bash -c "ps -A | grep LeagueClientUx"`.
Result<std::string> getProcessesMac(
    std::chrono::milliseconds time_limit = platform::kProgramTimeLimit);
// Linux: the command lines of the current user's matching processes, read
// from /proc.
Result<std::string> getProcessesLinux();

// Finds the first occurrence of `prefix` in `listing` and returns the
// longest run of bytes after it that satisfy `allowed` (possibly empty), or
// false when `prefix` does not occur.
bool FindArgument(std::string_view listing, std::string_view prefix, bool (*allowed)(char),
                  std::string* value);

// The value of "--install-directory=" in one command line of a listing: from
// the first occurrence up to the next " --" or the line's end, without
// white space at its end and without the double quotes around it. False
// when the line does not name it or names it empty.
bool FindInstallDirectory(std::string_view line, std::string* directory);

// Discovery with its notice flag and its means of listing, reading
// lockfiles, waiting and printing; tests give their own.
class Discovery {
 public:
  using Listing = std::function<Result<std::string>()>;

  struct Deps {
    std::function<Result<Sighting>(const AnswerCheck&)> windows = [](const AnswerCheck& answers) {
      return getProcessesWindows(answers);
    };
    Listing mac = [] { return getProcessesMac(); };
    Listing linux = [] { return getProcessesLinux(); };
    LockfileSource* lockfiles = nullptr;              // default: SystemLockfileSource()
    std::function<void(std::chrono::seconds)> sleep;  // default: sleeps for real
    std::function<void(std::string_view)> print;      // default: stdout, flushed
  };

  Discovery();
  explicit Discovery(Deps deps);

  // Blocks until a probe finds the client (its port and password) or a
  // probe fails (its error, at once). `answers`, when given, tells a client
  // that answers from one that does not, when a probe finds several
  // (client_choice.h).
  Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys,
                                         const AnswerCheck& answers = nullptr);

  // One probe. Both texts are empty when the client was not found, which is
  // no error. A listing failure is returned unchanged and leaves the notice
  // flag as it was. A usable port without a password (and no lockfile to
  // stand in for it) is logged and finds nothing.
  Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys, const AnswerCheck& answers = nullptr);

  // Whether the notice has been shown and the client not seen since.
  bool clientErrorDisplayed() const { return clientErrorDisplayed_; }

 private:
  Deps deps_;
  bool clientErrorDisplayed_ = false;
};

// The process-wide discovery that the client cycle uses (main thread only).
Discovery& DefaultDiscovery();

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_DISCOVERY_H_
