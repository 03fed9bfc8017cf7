// An HTTPS client for the game client's local API and the static-data
// service, over libcurl.
//
// Requests are built in two steps, as the callers' error messages need: a
// Request is parsed and checked first (NewRequest: a "creation" failure, and
// nothing has been sent), then Client::Do sends it (a "send" failure: no
// response arrived). Any response, whatever its status, is a success of Do.
//
// Every request is spoken as HTTP/1.1 over a direct connection: no ALPN is
// offered, and proxy settings in the environment (https_proxy, ALL_PROXY, ...)
// are ignored. The only headers sent besides those curl needs (Host,
// Content-Length) are the caller's: no Accept, Content-Type or Expect.
// Connections stay open and are reused by later requests. A Client is safe to
// use from several threads at once; each request in flight has its own
// connection. A peer that closes the connection mid-request gives a send
// failure and never raises SIGPIPE.
#ifndef ORVIK_HTTP_CLIENT_H_
#define ORVIK_HTTP_CLIENT_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace orvik::http {

// Which server certificates a Client accepts.
class Trust {
 public:
  // Chains to `pem` (one PEM certificate) and nothing else; the certificate's
  // names are not matched against the host, since older game clients'
  // certificates do not name 127.0.0.1.
  static Trust Anchor(std::string pem) { return Trust(std::move(pem)); }

  // The roots in the PEM bundle file `bundle_file`, or the system's trusted
  // roots when it is empty; the host name must match.
  static Trust System(std::string bundle_file = {}) {
    Trust trust;
    trust.bundle_file_ = std::move(bundle_file);
    return trust;
  }

  bool is_anchor() const { return anchor_; }
  const std::string& pem() const { return pem_; }
  const std::string& bundle_file() const { return bundle_file_; }

 private:
  Trust() = default;
  explicit Trust(std::string pem) : anchor_(true), pem_(std::move(pem)) {}

  bool anchor_ = false;
  std::string pem_;
  std::string bundle_file_;
};

// Local API bodies are at most 8 MB, static-data bodies 32 MB (the whole
// champion catalogue is about 150 KB).
inline constexpr size_t kLocalApiMaxBody = 8u << 20;
inline constexpr size_t kStaticDataMaxBody = 32u << 20;

struct Options {
  Trust trust = Trust::System();
  // Time allowed to establish a connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{5000};
  // Time allowed for a whole request, connection included; running out of
  // it is a send failure.
  std::chrono::milliseconds request_timeout{30000};
  // The largest response body accepted, in bytes. A larger one (announced
  // or received) ends the request as a send failure that names the limit;
  // nothing of it is returned.
  size_t max_body_bytes = kLocalApiMaxBody;
};

// Local API requests wait at most 30 s, static-data requests 60 s.
inline constexpr std::chrono::milliseconds kLocalApiTimeout{30000};
inline constexpr std::chrono::milliseconds kStaticDataTimeout{60000};

// A request that has been checked and can be sent.
class Request {
 public:
  const std::string& method() const { return method_; }
  // The address as parsed and normalised.
  const std::string& url() const { return url_; }
  const std::string& body() const { return body_; }
  const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

  // Sets header `name` to `value`, replacing an earlier header whose name is
  // equal without regard to letter case.
  void SetHeader(std::string_view name, std::string_view value);

  // Time allowed for this request, connection included, instead of the
  // Client's request_timeout (for requests that must not hold up their
  // caller for long). Zero: the Client's.
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  friend Result<Request> NewRequest(std::string_view method, std::string_view url,
                                    std::string body);
  Request(std::string method, std::string url, std::string body)
      : method_(std::move(method)), url_(std::move(url)), body_(std::move(body)) {}

  std::string method_;
  std::string url_;
  std::string body_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::chrono::milliseconds timeout_{0};
};

// Parses `url` (an absolute http or https address) and checks `method` (an
// HTTP token such as "GET" or "PATCH"). Fails, before anything is sent, when
// the address does not parse (a port with a letter in it, say; the message
// names the address and the reason) or the method is not a token. `body` is sent
// as it is; an empty body on a GET sends none.
Result<Request> NewRequest(std::string_view method, std::string_view url, std::string body = {});

struct Response {
  int status_code = 0;
  // The code and the reason phrase of the status line, e.g. "200 OK".
  std::string status;
  std::string body;
};

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends `request` and waits for the whole response. Fails when no response
  // arrives (connection refused, TLS or certificate failure, connection lost,
  // time-out, a body over the limit); the message names the method, the
  // address and the reason. When it fails and `timed_out` is given, that
  // tells whether the time ran out (the peer was reached, or not refused,
  // but no whole answer came in time) rather than another failure.
  Result<Response> Do(const Request& request, bool* timed_out = nullptr) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvik::http

#endif  // ORVIK_HTTP_CLIENT_H_
