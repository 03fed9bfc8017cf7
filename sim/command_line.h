// The simulator's own command line, which must look like the game client's
// so that the program under test finds it in the process listing:
//
//   orvik-sim [options] LeagueClientUx --app-port=N --remoting-auth-token=T
//
// with N the port the local API really listens on and T its password. The
// user starts `orvik-sim [options]`; the program picks the port and the
// password and replaces itself (execv, same process id) with that command
// line, then binds N. Should N have been taken in between, it picks another
// and replaces itself again.
#ifndef ORVIK_SIM_COMMAND_LINE_H_
#define ORVIK_SIM_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace orvik::sim {

inline constexpr char kClientMarker[] = "LeagueClientUx";

struct ClientArguments {
  int port = 0;
  std::string password;
};

// Splits `args` (without argv[0]) into the options before the marker and
// the client arguments after it. `client` is empty when the marker is
// absent; false when it is present but malformed.
bool SplitClientArguments(const std::vector<std::string>& args, std::vector<std::string>* options,
                          std::optional<ClientArguments>* client);

// The arguments (without argv[0]) to run the simulator again with: the
// options, minus any "--password=" (the marker carries it), then the marker.
std::vector<std::string> RelaunchArguments(const std::vector<std::string>& options,
                                           const ClientArguments& client);

// A port on 127.0.0.1 that was free a moment ago; 0 on failure.
int FreeLoopbackPort();

}  // namespace orvik::sim

#endif  // ORVIK_SIM_COMMAND_LINE_H_
