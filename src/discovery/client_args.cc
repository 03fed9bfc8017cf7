/*
 * Picks the port and the password out of a client's separate arguments. FindClientArgs looks for
 * the password only once the port is usable, so the result tells how far it got. A failure at
 * either stage empties the whole ClientInfo, so a failed search leaves neither value behind.
 */
#include "discovery/client_args.h"

#include <string_view>

namespace orvik::discovery {
namespace {

// The value of the first argument that starts with `name`, cut at the first
// byte outside `allowed`; false when no argument starts with `name`.
bool ArgumentValue(const std::vector<std::string>& args, std::string_view name,
                   bool (*allowed)(char), std::string* value) {
  for (const std::string& arg : args) {
    if (!std::string_view(arg).starts_with(name)) continue;
    size_t end = name.size();
    while (end < arg.size() && allowed(arg[end])) ++end;
    value->assign(arg, name.size(), end - name.size());
    return true;
  }
  return false;
}

}  // namespace

bool IsPortChar(char c) { return c >= '0' && c <= '9'; }

bool IsTokenChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         c == '-';
}

bool UsablePort(std::string_view digits, std::string* port) {
  for (char c : digits) {
    if (!IsPortChar(c)) return false;
  }
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  // The zeros are gone by now, so "0065535" passes with five digits and "0" has become empty.
  if (digits.empty() || digits.size() > 5) return false;
  // Both texts have five digits here, so comparing them as text orders them as numbers: "65536"
  // comes after "65535".
  if (digits.size() == 5 && digits > "65535") return false;
  port->assign(digits);
  return true;
}

Found FindClientArgs(const std::vector<std::string>& args, ClientInfo* info) {
  std::string digits;
  if (!ArgumentValue(args, "--app-port=", &IsPortChar, &digits) ||
      !UsablePort(digits, &info->port)) {
    *info = ClientInfo{};
    return Found::kNoPort;
  }
  if (!ArgumentValue(args, "--remoting-auth-token=", &IsTokenChar, &info->authToken)) {
    *info = ClientInfo{};
    return Found::kNoPassword;
  }
  return Found::kClient;
}

}  // namespace orvik::discovery
