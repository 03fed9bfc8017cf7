// The port and the password from a client's command line given as its
// separate arguments (as Windows splits it), not as one text.
#ifndef ORVIK_DISCOVERY_CLIENT_ARGS_H_
#define ORVIK_DISCOVERY_CLIENT_ARGS_H_

#include <string>
#include <vector>

#include "discovery/client_info.h"

namespace orvik::discovery {

// Takes the first argument that begins exactly with "--app-port=" and the
// first that begins exactly with "--remoting-auth-token=". Arguments that
// merely contain these names, such as the "--riotclient-" ones, are never
// taken. The port is the ASCII digits at the start of its value and must be
// usable (1 to 65535); the password is the ASCII letters, digits, "_" and
// "-" at the start of its value.
//
// Returns kClient with both values in `info`, kNoPassword when the port is
// usable but there is no password argument, else kNoPort; `info` is cleared
// unless the result is kClient.
Found FindClientArgs(const std::vector<std::string>& args, ClientInfo* info);

}  // namespace orvik::discovery

#endif  // ORVIK_DISCOVERY_CLIENT_ARGS_H_
