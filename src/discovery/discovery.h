// Finding the running game client and reading, from its command line, the
// port and the password of its local API.
//
// One probe (getClientInfo) takes the process listing of the client's
// processes, one command line per line, and takes both values from the same
// command line: the first one that holds "--app-port=" followed by a usable
// port (ASCII digits giving 1 to 65535) and "--remoting-auth-token=", whose
// value is the ASCII letters, digits, "_" and "-" that follow. A password is
// thus never sent to another process's port, and an empty, zero or too large
// port counts as no client found yet. waitForPortAndToken probes at once and
// then every 10 seconds until a probe finds the client or fails.
//
// The first probe that finds no usable port prints a notice asking the user
// to open the client on standard output; later misses only log, until a
// probe finds a usable port again (clientErrorDisplayed). The password is
// never logged or printed.
#ifndef ORVIK_DISCOVERY_DISCOVERY_H_
#define ORVIK_DISCOVERY_DISCOVERY_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "opsys/opsys.h"
#include "platform/run_program.h"

namespace orvik::discovery {

struct ClientInfo {
  std::string port;       // 1 to 65535 in decimal, without leading zeros; or empty
  std::string authToken;  // [0-9A-Za-z_-]*, possibly empty
};

// The process listings, by system. Each returns the listing's bytes or an
// error naming the system and the cause. A listing program still running
// after `time_limit` is ended and the listing fails, naming the program and
// the limit.
//
// Windows: `wmic PROCESS WHERE name='LeagueClientUx.exe' GET commandline`;
// when wmic cannot be started (it is absent from current Windows 11), the
// same question is put to PowerShell's Get-CimInstance.
Result<std::string> getProcessesWindows(
    std::chrono::milliseconds time_limit = platform::kProgramTimeLimit);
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

// Discovery with its notice flag and its means of listing, waiting and
// printing; tests give their own.
class Discovery {
 public:
  using Listing = std::function<Result<std::string>()>;

  struct Deps {
    Listing windows = [] { return getProcessesWindows(); };
    Listing mac = [] { return getProcessesMac(); };
    Listing linux = [] { return getProcessesLinux(); };
    std::function<void(std::chrono::seconds)> sleep;  // default: sleeps for real
    std::function<void(std::string_view)> print;      // default: stdout, flushed
  };

  Discovery();
  explicit Discovery(Deps deps);

  // Blocks until a probe finds the client (its port and password) or a
  // probe fails (its error, at once).
  Result<ClientInfo> waitForPortAndToken(const opsys::OpSys& opSys);

  // One probe. Both texts are empty when the client was not found, which is
  // no error. A listing failure is returned unchanged and leaves the notice
  // flag as it was. A listing with a usable port but no command line that
  // holds both values is logged and finds nothing.
  Result<ClientInfo> getClientInfo(const opsys::OpSys& opSys);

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
