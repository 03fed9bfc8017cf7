// Base64 encoding with the standard alphabet of RFC 4648 ("A-Z a-z 0-9 + /"),
// padded with "=" to a multiple of four characters, with no line breaks.
#ifndef ORVIK_HTTP_BASE64_H_
#define ORVIK_HTTP_BASE64_H_

#include <string>
#include <string_view>

namespace orvik::http {

// Encodes the bytes of `data` exactly as they are (any byte value).
std::string Base64Encode(std::string_view data);

}  // namespace orvik::http

#endif  // ORVIK_HTTP_BASE64_H_
