// What one probe learns about the running client, and the rules its values
// follow wherever they come from (a command line or the client's lockfile).
#ifndef ORVIK_DISCOVERY_CLIENT_INFO_H_
#define ORVIK_DISCOVERY_CLIENT_INFO_H_

#include <string>
#include <string_view>

namespace orvik::discovery {

struct ClientInfo {
  std::string port;       // 1 to 65535 in decimal, without leading zeros; or empty
  std::string authToken;  // the API password; possibly empty
};

// How far a probe got: no process with a usable port, a usable port without
// a password, or a client with both.
enum class Found { kNoPort, kNoPassword, kClient };

struct Sighting {
  Found found = Found::kNoPort;
  ClientInfo info;  // both values only when found is kClient
};

// The bytes a port value and a password taken from a command line may hold.
bool IsPortChar(char c);
bool IsTokenChar(char c);

// The port in `digits` (ASCII digits only), without leading zeros, when it
// is one that can be connected to: 1 to 65535.
bool UsablePort(std::string_view digits, std::string* port);

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_CLIENT_INFO_H_
