// The client's lockfile: `lockfile` in the client's folder, one line
// "LeagueClient:<pid>:<port>:<password>:https" that the client writes at
// start and removes at a clean exit. After a crash it stays behind, stale,
// so its values are used only when it passes every check below.
#ifndef ORVIK_DISCOVERY_LOCKFILE_H_
#define ORVIK_DISCOVERY_LOCKFILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "discovery/client_info.h"

namespace orvik::discovery {

// What the lockfile check needs from the system.
class LockfileSource {
 public:
  virtual ~LockfileSource() = default;
  // The whole content of the file at `path`. On Windows it is opened with
  // read, write and delete sharing, so the client can go on writing or
  // removing it meanwhile.
  virtual Result<std::string> ReadLockfile(const std::string& path) = 0;
  // Whether a process with this id is running now.
  virtual bool IsRunning(uint32_t pid) = 0;
};

// The system's own; lives until the process ends.
LockfileSource& SystemLockfileSource();

struct Lockfile {
  uint32_t pid = 0;
  std::string port;      // 1 to 65535, without leading zeros
  std::string password;  // not empty
};

// Parses a lockfile's text; one line end (LF or CR LF) at its end is
// ignored. Accepts exactly five fields separated by ":" whose second is a
// process id (1 to 2^32-1 in decimal), third a port (1 to 65535), fourth a
// non-empty password and fifth "https". The error says which check failed;
// it quotes no field, since a misplaced one could be the password.
Result<Lockfile> ParseLockfile(std::string_view text);

// The path of the lockfile in `directory`, joined with the separator the
// directory already uses ("\" for a Windows path, else "/").
std::string LockfilePath(std::string_view directory);

// The port and password of the lockfile at `path` when it can be read,
// parses, and names a running process; else an error saying why.
Result<ClientInfo> ClientFromLockfile(LockfileSource& source, const std::string& path);

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_LOCKFILE_H_
