// What every connection of this module sets up the same way on a curl
// handle: HTTP/1.1 without ALPN, no proxy, no signals, and the trust of
// the server's certificate. Shared by the request client and the WebSocket,
// so that both reach the game client exactly alike. Internal to src/http.
#ifndef ORVIK_HTTP_CURL_CONNECTION_H_
#define ORVIK_HTTP_CURL_CONNECTION_H_

#include <curl/curl.h>

#include <chrono>
#include <string_view>

#include "http/client.h"

namespace orvik::http::internal {

// Initialises libcurl once per process, before its first use.
void GlobalInitOnce();

// Sets the connection's options on `handle` (just created or reset): the
// address `url`, the protocols http and https only, HTTP/1.1 with no ALPN
// offered, a direct connection whatever the proxy environment says, no
// signals, `connect_timeout` for TCP and TLS, and the server certificate
// checked against `trust` (see Trust). `url` must outlive the transfer's
// set-up (curl copies it). Returns the first option curl refused.
CURLcode ConfigureConnection(CURL* handle, const char* url, const Trust& trust,
                             std::chrono::milliseconds connect_timeout);

// An HTTP token (a method or a header name): one or more of the token
// characters of RFC 9110.
bool IsToken(std::string_view s);

// A header value that cannot split the header block: no CR, LF or NUL.
bool IsValidHeaderValue(std::string_view s);

// Equal without regard to ASCII letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace orvik::http::internal

#endif  // ORVIK_HTTP_CURL_CONNECTION_H_
