/*
 * Splits and rebuilds the command line around the client marker, and finds a port number to put
 * into it. SplitClientArguments reads back what RelaunchArguments writes, so the two share the
 * prefixes and must agree on the order: marker, port, token.
 */
#include "sim/command_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

namespace orvik::sim {
namespace {

constexpr std::string_view kPortArg = "--app-port=";
constexpr std::string_view kTokenArg = "--remoting-auth-token=";

}  // namespace

bool SplitClientArguments(const std::vector<std::string>& args, std::vector<std::string>* options,
                          std::optional<ClientArguments>* client) {
  options->clear();
  client->reset();
  size_t i = 0;
  for (; i < args.size() && args[i] != kClientMarker; ++i) options->push_back(args[i]);
  if (i == args.size()) return true;
  // Exactly two arguments must follow the marker, so with the marker at index 1 the size must be
  // 4. On failure `options` already holds what came before the marker, while `client` stays empty.
  if (args.size() != i + 3 || !args[i + 1].starts_with(kPortArg) ||
      !args[i + 2].starts_with(kTokenArg)) {
    return false;
  }
  ClientArguments parsed;
  std::string_view port = std::string_view(args[i + 1]).substr(kPortArg.size());
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), parsed.port);
  // from_chars stops at the first character that is no digit: "50x" yields 50 without an error,
  // and only the comparison of `end` rejects it.
  if (ec != std::errc() || end != port.data() + port.size() || parsed.port <= 0 ||
      parsed.port > 65535) {
    return false;
  }
  parsed.password = args[i + 2].substr(kTokenArg.size());
  *client = parsed;
  return true;
}

std::vector<std::string> RelaunchArguments(const std::vector<std::string>& options,
                                           const ClientArguments& client) {
  std::vector<std::string> args;
  for (const std::string& option : options) {
    if (!option.starts_with("--password=")) args.push_back(option);
  }
  args.push_back(kClientMarker);
  args.push_back(std::string(kPortArg) + std::to_string(client.port));
  args.push_back(std::string(kTokenArg) + client.password);
  return args;
}

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then tells which port it bound.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace orvik::sim
