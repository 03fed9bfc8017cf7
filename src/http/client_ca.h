// The trust anchor for the game client's local API.
#ifndef ORVIK_HTTP_CLIENT_CA_H_
#define ORVIK_HTTP_CLIENT_CA_H_

#include <string>
#include <string_view>

#include "base/result.h"

namespace orvik::http {

// The game client's own CA certificate (PEM), built into the program.
std::string_view BuiltInClientCA();

// The anchor to verify the local API against: the contents of the PEM file
// named by the environment variable ORVIK_CLIENT_CA when it is set and not
// empty, else BuiltInClientCA(). Fails with a message naming the variable and
// the file when the file cannot be read or holds no PEM certificate; the
// program then cannot reach the client at all, so it reports this at
// start-up.
Result<std::string> ResolveClientCA();

}  // namespace orvik::http

#endif  // ORVIK_HTTP_CLIENT_CA_H_
