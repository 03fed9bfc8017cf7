// The trust anchor for the game client's local API.
#ifndef ORVIK_HTTP_CLIENT_CA_H_
#define ORVIK_HTTP_CLIENT_CA_H_

#include <string_view>

namespace orvik::http {

// The game client's own CA certificate (PEM), built into the program.
std::string_view BuiltInClientCA();

}  // namespace orvik::http

#endif  // ORVIK_HTTP_CLIENT_CA_H_
