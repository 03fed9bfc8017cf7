// Test-only: an HTTPS server on the loopback interface that stands in for the
// game client's local API or the static-data service. It serves what the
// test's handler answers and records every request it receives.
#ifndef ORVIK_HTTP_HTTPS_SERVER_FOR_TEST_H_
#define ORVIK_HTTP_HTTPS_SERVER_FOR_TEST_H_

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvik::testing {

inline std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  int remote_port = 0;  // tells the client's connections apart

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

struct HttpsTestServerOptions {
  std::string host = "127.0.0.1";
  // Requests one connection may carry; 0 keeps httplib's default.
  size_t keep_alive_max_count = 0;
  // The largest request body taken; 0 keeps httplib's default.
  size_t payload_max_length = 0;
};

class HttpsTestServer {
 public:
  using Handler = std::function<void(const SeenRequest&, httplib::Response&)>;

  // `cert` names a pair <cert>.pem/<cert>.key in `cert_dir`.
  HttpsTestServer(const std::string& cert_dir, const std::string& cert, Handler handler,
                  HttpsTestServerOptions options = {})
      : server_((cert_dir + "/" + cert + ".pem").c_str(), (cert_dir + "/" + cert + ".key").c_str()),
        host_(std::move(options.host)),
        handler_(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{req.method, req.path, req.headers, req.body, req.remote_port};
      Handler respond;
      {
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(seen);
        respond = handler_;
      }
      respond(seen, res);
    };
    // Headers and body go out in separate writes; without this each answer
    // would wait for the peer's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    if (options.keep_alive_max_count != 0) {
      server_.set_keep_alive_max_count(options.keep_alive_max_count);
    }
    if (options.payload_max_length != 0) {
      server_.set_payload_max_length(options.payload_max_length);
    }
    server_.Get(".*", serve);
    server_.Patch(".*", serve);
    server_.Post(".*", serve);
    port_ = server_.bind_to_any_port(host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that is not yet running: wait for it, so
    // that a test ending at once does not leave the listener blocked.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~HttpsTestServer() {
    server_.stop();
    thread_.join();
  }

  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }
  std::string base_url() const { return "https://" + host_ + ":" + port_text() + "/"; }
  // `path` starts with "/".
  std::string Url(const std::string& path) const {
    return "https://" + host_ + ":" + port_text() + path;
  }

  std::vector<SeenRequest> seen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  httplib::SSLServer server_;
  std::string host_;
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<SeenRequest> seen_;
  int port_ = 0;
  std::thread thread_;
};

// A handler that answers every request with `status` and the JSON `body`.
inline HttpsTestServer::Handler Reply(int status, std::string body) {
  return [status, body = std::move(body)](const SeenRequest&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/json");
  };
}

}  // namespace orvik::testing

#endif  // ORVIK_HTTP_HTTPS_SERVER_FOR_TEST_H_
