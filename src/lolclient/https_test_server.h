// Test-only: an HTTPS server on 127.0.0.1 that stands in for the game
// client's local API or the static-data service. It serves what the test's
// handler answers and records every request it receives.
#ifndef ORVIK_LOLCLIENT_HTTPS_TEST_SERVER_H_
#define ORVIK_LOLCLIENT_HTTPS_TEST_SERVER_H_

#include <httplib.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <chrono>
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

  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

class HttpsTestServer {
 public:
  using Handler = std::function<void(const SeenRequest&, httplib::Response&)>;

  // `cert` names a pair <cert>.pem/<cert>.key in `cert_dir`.
  HttpsTestServer(const std::string& cert_dir, const std::string& cert, Handler handler)
      : server_((cert_dir + "/" + cert + ".pem").c_str(), (cert_dir + "/" + cert + ".key").c_str()),
        handler_(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      SeenRequest seen{req.method, req.path, req.headers, req.body};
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
    server_.Get(".*", serve);
    server_.Patch(".*", serve);
    port_ = server_.bind_to_any_port("127.0.0.1");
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
  std::string base_url() const { return "https://127.0.0.1:" + port_text() + "/"; }

  std::vector<SeenRequest> seen() const {
    std::lock_guard<std::mutex> lock(mu_);
    return seen_;
  }

 private:
  httplib::SSLServer server_;
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<SeenRequest> seen_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace orvik::testing

#endif  // ORVIK_LOLCLIENT_HTTPS_TEST_SERVER_H_
