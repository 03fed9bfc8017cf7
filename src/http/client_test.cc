/*
 * Runs Client against servers inside the test process and checks what arrives on each side. Most
 * tests use TestServer, whose path selects a behaviour such as holding, trickling or oversizing
 * the answer; RawTlsServer serves the one test that looks at the handshake and the raw request.
 * Send joins NewRequest and Client::Do, so a failure of either step comes back as one Result.
 * Handlers run on server threads: TestServer guards its state with a mutex, while RawTlsServer's
 * findings may be read only after Finish has joined its thread.
 */
#include "http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/client_ca.h"
#include "http/https_server_for_test.h"
#include "testutil/scoped_env.h"

namespace orvik::http {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using testing::HttpsTestServer;
using testing::HttpsTestServerOptions;
using testing::ReadTestFile;
using testing::SeenRequest;
using ::testing::StartsWith;

// Ends with a slash because file names are appended directly: kCerts + "ca" + ".pem".
const std::string kCerts = ORVIK_TESTDATA_DIR "/certs/";

// The shared test server with these routes:
//   /echo      answers "<method> <path> <body>"
//   /empty     204, without a body
//   /missing   404 with the game client's error document
//   /together  answers once two requests are inside at the same time, or
//              after 20 s
//   /hold      holds the answer until Release()
//   /sized/N   a body of N bytes with its length announced
//   /chunked/N a body of N bytes in chunks, its length not announced
//   /trickle   one byte every 50 ms, until the client goes
class TestServer {
 public:
  explicit TestServer(const std::string& cert = "server", const std::string& host = "127.0.0.1",
                      size_t payload_max_length = 0)
      : server_(
            ORVIK_TESTDATA_DIR "/certs", cert,
            [this](const SeenRequest& req, httplib::Response& res) { Answer(req, res); },
            ServerOptions(host, payload_max_length)) {}
  // This body runs before server_ is destroyed, so a handler still waiting in /hold is let go at
  // once instead of sitting out its 20 s.
  ~TestServer() { Release(); }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  std::vector<SeenRequest> seen() const { return server_.seen(); }
  // The flag is never cleared: a second call does no harm, and any later /hold on this server
  // answers at once.
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  static HttpsTestServerOptions ServerOptions(const std::string& host, size_t payload_max_length) {
    HttpsTestServerOptions options;
    options.host = host;
    options.keep_alive_max_count = 1000;  // one connection serves a whole test
    options.payload_max_length = payload_max_length;
    return options;
  }

  // Runs on a server thread, possibly several at a time, so arrived_ and released_ are touched
  // only under mu_. The method plays no part in choosing the route; an unknown path gives a 404
  // without a body.
  void Answer(const SeenRequest& req, httplib::Response& res) {
    if (req.path == "/echo") {
      res.set_content(req.method + " " + req.path + " " + req.body, "text/plain");
    } else if (req.path == "/empty") {
      res.status = 204;
    } else if (req.path == "/missing") {
      res.status = 404;
      res.set_content(R"({"errorCode":"RPC_ERROR","httpStatus":404})", "application/json");
    } else if (req.path == "/together") {
      std::unique_lock<std::mutex> lock(mu_);
      ++arrived_;
      cv_.notify_all();
      // Waiting gives up mu_, which lets the second handler in. The first raises arrived_ to 1 and
      // sleeps; the second makes it 2 and has already notified, so both see the condition true.
      // The count is never reset, so a server can prove this for one pair only.
      bool both = cv_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= 2; });
      res.set_content(both ? "together" : "alone", "text/plain");
    } else if (req.path == "/hold") {
      std::unique_lock<std::mutex> lock(mu_);
      // The condition is tested before sleeping, so a Release that came first is not missed.
      cv_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
      res.set_content("late", "text/plain");
    } else if (req.path.rfind("/sized/", 0) == 0) {
      // 7 is the length of "/sized/", so "/sized/1048577" gives 1048577. set_content knows the
      // whole body and therefore announces its length.
      res.set_content(std::string(std::stoul(req.path.substr(7)), 'x'), "text/plain");
    } else if (req.path.rfind("/chunked/", 0) == 0) {
      const size_t total = std::stoul(req.path.substr(9));
      res.set_chunked_content_provider(
          "text/plain", [total](size_t offset, httplib::DataSink& sink) {
            // `offset` is what has been sent so far, so each call sends the next piece of at most
            // 64 KiB. For 1048577 bytes that is sixteen full pieces and then one byte, after which
            // offset + 1 equals the total and done() ends the body. A failed write, as when the
            // client has stopped reading, returns false and ends the transfer.
            const std::string chunk(std::min<size_t>(64 * 1024, total - offset), 'x');
            if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) return false;
            if (offset + chunk.size() == total) sink.done();
            return true;
          });
    } else if (req.path == "/trickle") {
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // done() is never called, so only a failed write ends this body.
        return sink.write("x", 1);
      });
    } else {
      res.status = 404;
    }
  }

  // Declared before the server, which answers from its own thread until it
  // is destroyed.
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  bool released_ = false;
  HttpsTestServer server_;
};

// A one-connection TLS server written directly on OpenSSL, to see what the
// client offers in its handshake and the exact bytes of its request.
class RawTlsServer {
 public:
  // The listening socket is ready before the constructor returns, so a client may connect at once
  // even if the thread has not reached accept yet. The thread starts last because Serve uses ctx_
  // and listen_fd_.
  RawTlsServer() : ctx_(SSL_CTX_new(TLS_server_method())) {
    SSL_CTX_use_certificate_chain_file(ctx_, (kCerts + "server.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx_, (kCerts + "server.key").c_str(), SSL_FILETYPE_PEM);
    // OpenSSL calls this only when the client's hello carries the ALPN extension, so alpn_offered_
    // stays false otherwise.
    SSL_CTX_set_alpn_select_cb(ctx_, &RawTlsServer::OnAlpn, this);
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is 0, which lets the kernel pick a free one; getsockname reads back which.
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 1);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawTlsServer() {
    // The thread must be joined before the socket and the context it uses are released.
    Finish();
    close(listen_fd_);
    SSL_CTX_free(ctx_);
  }

  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits for the connection to be served (or abandoned).
  void Finish() {
    shutdown(listen_fd_, SHUT_RDWR);  // ends a pending accept
    // The check allows a second call: the test calls Finish itself and the destructor calls it
    // again.
    if (thread_.joinable()) thread_.join();
  }
  bool alpn_offered() const { return alpn_offered_; }
  const std::string& request() const { return request_; }

 private:
  static int OnAlpn(SSL*, const unsigned char**, unsigned char*, const unsigned char*, unsigned int,
                    void* self) {
    static_cast<RawTlsServer*>(self)->alpn_offered_ = true;
    // The handshake goes on with no protocol chosen, so an offer shows up in the flag and not as a
    // failed connection.
    return SSL_TLSEXT_ERR_NOACK;
  }

  // Serves a single connection on thread_. It reads only as far as the blank line that ends the
  // headers, which is enough for a GET; a request body would not be waited for.
  void Serve() {
    int fd = accept(listen_fd_, nullptr, nullptr);
    // accept fails when Finish shuts the socket down before anyone has connected.
    if (fd < 0) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char buffer[4096];
      int n;
      // The whole text gathered so far is searched, since the blank line may be split between two
      // reads.
      while (request_.find("\r\n\r\n") == std::string::npos &&
             (n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
        request_.append(buffer, static_cast<size_t>(n));
      }
      // The announced length of 2 matches "ok", so the client knows the body is complete without
      // waiting for the connection to close.
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
  }

  SSL_CTX* ctx_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  bool alpn_offered_ = false;  // written by thread_ before Finish() returns
  std::string request_;        // likewise
};

// Everything but the trust keeps its default: 5 s to connect, 30 s for the whole request, bodies
// up to 8 MB.
Options AnchorOptions(const std::string& ca = "ca") {
  Options options;
  options.trust = Trust::Anchor(ReadTestFile(kCerts + ca + ".pem"));
  return options;
}

// Builds and sends one request with an Authorization header. An address or method that NewRequest
// refuses is returned as the same kind of error as a failed transfer; tests that must tell the two
// apart call the steps themselves.
Result<Response> Send(const Client& client, const std::string& method, const std::string& url,
                      std::string body = {}) {
  Result<Request> request = NewRequest(method, url, std::move(body));
  if (!request) return request.error();
  request->SetHeader("Authorization", "Basic cmlvdDp4");
  return client.Do(*request);
}

TEST(ClientTest, GetAndPatchSendOnlyTheCallersHeaders) {
  TestServer server;
  Client client(AnchorOptions());
  const std::string big(5000, 'b');  // large enough for curl's Expect: 100-continue

  Result<Response> get = Send(client, "GET", server.Url("/echo"));
  ASSERT_TRUE(get.has_value()) << get.error().message();
  EXPECT_EQ(get->status_code, 200);
  EXPECT_EQ(get->status, "200 OK");
  // The trailing space is the route's separator before an empty body.
  EXPECT_EQ(get->body, "GET /echo ");

  Result<Response> patch = Send(client, "PATCH", server.Url("/echo"), big);
  ASSERT_TRUE(patch.has_value()) << patch.error().message();
  EXPECT_EQ(patch->body, "PATCH /echo " + big);

  std::vector<SeenRequest> seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  // Works by elimination: every header that is expected is checked and taken out of the map, so
  // whatever remains, such as an Accept or Expect added by curl, fails the last check.
  for (const SeenRequest& s : seen) {
    SCOPED_TRACE(s.method);
    std::map<std::string, std::string> names;
    for (const auto& [name, value] : s.headers) names[name] = value;
    // httplib adds REMOTE_ADDR and friends of its own to what it read.
    names.erase("REMOTE_ADDR");
    names.erase("REMOTE_PORT");
    names.erase("LOCAL_ADDR");
    names.erase("LOCAL_PORT");
    // Indexing inserts an absent name with an empty value, so a missing header fails here as a
    // mismatch.
    EXPECT_EQ(names["Authorization"], "Basic cmlvdDp4");
    EXPECT_EQ(names.count("Host"), 1u);
    names.erase("Authorization");
    names.erase("Host");
    // Removed for PATCH only: a Content-Length on the GET would be left over and reported.
    if (s.method == "PATCH") {
      EXPECT_EQ(names["Content-Length"], "5000");
      names.erase("Content-Length");
      EXPECT_EQ(s.body, big);
    }
    // The message is evaluated only on failure, when the map has a first element to name.
    EXPECT_TRUE(names.empty()) << "unexpected header " << names.begin()->first;
  }
}

// Forcing HTTP/1.1 alone would still offer "http/1.1" by ALPN.
TEST(ClientTest, SpeaksHttp11WithoutOfferingAlpn) {
  RawTlsServer server;
  Client client(AnchorOptions());
  Result<Response> r = Send(client, "GET", server.Url("/lol-summoner/v1/current-summoner"));
  // Joins the server thread; before that, reading alpn_offered() or request() would race with
  // Serve.
  server.Finish();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->body, "ok");
  EXPECT_FALSE(server.alpn_offered());
  EXPECT_THAT(server.request(), StartsWith("GET /lol-summoner/v1/current-summoner HTTP/1.1\r\n"));
}

// An error status still counts as a response: Do succeeds and hands over the status line's text
// and the body, and the caller judges the code.
TEST(ClientTest, StatusTextsAndBodiesOfAnyStatus) {
  TestServer server;
  Client client(AnchorOptions());
  Result<Response> missing = Send(client, "GET", server.Url("/missing"));
  ASSERT_TRUE(missing.has_value()) << missing.error().message();
  EXPECT_EQ(missing->status_code, 404);
  EXPECT_EQ(missing->status, "404 Not Found");
  EXPECT_EQ(missing->body, R"({"errorCode":"RPC_ERROR","httpStatus":404})");

  Result<Response> empty = Send(client, "GET", server.Url("/empty"));
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_EQ(empty->status, "204 No Content");
  EXPECT_EQ(empty->body, "");
}

TEST(ClientTest, TrustDecidesWhichServersAnswer) {
  TestServer good;                            // test CA, names 127.0.0.1
  TestServer unnamed("server", "127.0.0.2");  // test CA, but not named 127.0.0.2
  TestServer stranger("other-server");        // an unrelated CA
  // One file serves both kinds of trust in different forms: Anchor takes the certificate's text,
  // System takes the path of the bundle.
  const std::string ca = kCerts + "ca.pem";

  struct Case {
    const char* what;
    Trust trust;
    TestServer* server;
    bool ok;
  };
  const Case cases[] = {
      {"anchor", Trust::Anchor(ReadTestFile(ca)), &good, true},
      {"anchor ignores host name", Trust::Anchor(ReadTestFile(ca)), &unnamed, true},
      {"anchor rejects other CA", Trust::Anchor(ReadTestFile(ca)), &stranger, false},
      {"built-in anchor is not the test CA", Trust::Anchor(std::string(BuiltInClientCA())), &good,
       false},
      {"system bundle from the named file", Trust::System(ca), &good, true},
      {"system checks host name", Trust::System(ca), &unnamed, false},
      {"system rejects other CA", Trust::System(ca), &stranger, false},
      {"system roots lack the test CA", Trust::System(), &good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.trust = c.trust;
    // A new Client for each case starts without kept connections, so every case goes through its
    // own handshake under its own trust.
    Client client(options);
    Result<Response> r = Send(client, "GET", c.server->Url("/echo"));
    EXPECT_EQ(r.has_value(), c.ok) << (r ? r->status : r.error().message());
    // A certificate failure happens before any response, so it must carry the prefix of a send
    // failure, with the method in title case and the address.
    if (!c.ok && !r) {
      EXPECT_THAT(r.error().message(), StartsWith("Get \"" + c.server->Url("/echo") + "\": "));
    }
  }
}

TEST(ClientTest, UnparsableAddressFailsBeforeSending) {
  struct Case {
    const char* method;
    const char* url;
    const char* error;
  };
  // The port cases fail in the URL parser: "12a4" is not a number and 99999 is above 65535. The
  // ftp address does parse, and is then refused by the scheme check. The method is checked before
  // the address, so its messages lack the "parse" prefix. Where curl supplies the reason, only the
  // text ahead of it is compared.
  const Case cases[] = {
      {"GET", "https://127.0.0.1:12a4/lol-summoner/v1/current-summoner",
       "parse \"https://127.0.0.1:12a4/lol-summoner/v1/current-summoner\": "},
      {"GET", "https://127.0.0.1:99999/", "parse \"https://127.0.0.1:99999/\": "},
      {"GET", "", "parse \"\": "},
      {"GET", "ftp://127.0.0.1/", "parse \"ftp://127.0.0.1/\": unsupported protocol scheme"},
      {"BAD METHOD", "https://127.0.0.1:1/", "net/http: invalid method \"BAD METHOD\""},
      {"", "https://127.0.0.1:1/", "net/http: invalid method \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<Request> r = NewRequest(c.method, c.url);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message(), StartsWith(c.error));
  }
  Result<Request> ok = NewRequest("PATCH", "https://127.0.0.1:2999/lol-game-settings/v1/x", "{}");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  // Normalising leaves this address as it was, including its port, which is not the default for
  // https.
  EXPECT_EQ(ok->url(), "https://127.0.0.1:2999/lol-game-settings/v1/x");
}

TEST(ClientTest, NoResponseIsASendFailure) {
  // A port nobody listens on: bind one, then close it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  const std::string url = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";

  Client client(AnchorOptions());
  Result<Request> request = NewRequest("GET", url);
  ASSERT_TRUE(request.has_value());
  // Starts as true so that the check below proves Do cleared it.
  bool timed_out = true;
  Result<Response> r = client.Do(*request, &timed_out);
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), StartsWith("Get \"" + url + "\": "));
  EXPECT_FALSE(timed_out);  // refused at once

  Result<Request> bad_header = NewRequest("GET", url);
  // SetHeader stores the value unchecked; Do examines it before it takes a handle, so the line
  // break is refused without a connection being tried. The message has the method and address in
  // front, hence the substring match.
  bad_header->SetHeader("Authorization", "Basic x\r\nInjected: 1");
  Result<Response> rejected = client.Do(*bad_header);
  ASSERT_FALSE(rejected.has_value());
  EXPECT_THAT(rejected.error().message(),
              HasSubstr("net/http: invalid header field value for \"Authorization\""));
}

TEST(ClientTest, RunningOutOfTimeIsASendFailure) {
  TestServer server;
  Options options = AnchorOptions();
  // Far below the 20 s that /hold may wait, so the client's limit is what ends the request.
  options.request_timeout = std::chrono::milliseconds(300);
  Client client(options);
  Result<Response> r = Send(client, "GET", server.Url("/hold"));
  server.Release();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), StartsWith("Get \"" + server.Url("/hold") + "\": "));
}

// A request's own time limit takes the place of the client's.
TEST(ClientTest, RequestsOwnTimeLimitWins) {
  TestServer server;
  Client client(AnchorOptions());  // 30 s
  Result<Request> request = NewRequest("GET", server.Url("/hold"));
  ASSERT_TRUE(request.has_value());
  // Without this limit the request would succeed with "late" after 20 s, inside the client's 30 s,
  // so a failure shows that the request's own limit was applied.
  request->set_timeout(std::chrono::milliseconds(300));
  bool timed_out = false;
  Result<Response> r = client.Do(*request, &timed_out);
  server.Release();
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), StartsWith("Get \"" + server.Url("/hold") + "\": "));
  EXPECT_TRUE(timed_out);

  // An answer resets it.
  Result<Request> echo = NewRequest("GET", server.Url("/echo"));
  ASSERT_TRUE(echo.has_value());
  // timed_out is still true from the request before; Do clears it on entry, ahead of any outcome.
  ASSERT_TRUE(client.Do(*echo, &timed_out).has_value());
  EXPECT_FALSE(timed_out);
}

// A body larger than the limit, announced or not, fails the request with a
// message that names the limit; one at the limit passes whole; the client
// goes on serving.
TEST(ClientTest, BodiesOverTheLimitFailNamingIt) {
  TestServer server;
  Options options = AnchorOptions();
  // 1048576 bytes. Being a whole number of megabytes, it is worded as "1 MB (1048576 bytes)" in
  // the failure.
  options.max_body_bytes = 1 << 20;
  Client client(options);
  const struct {
    const char* path;
    bool ok;
  } cases[] = {
      {"/sized/1048576", true},    {"/chunked/1048576", true}, {"/sized/1048577", false},
      {"/chunked/1048577", false}, {"/sized/50000000", false}, {"/chunked/50000000", false},
  };
  // An announced length over the limit is refused before the body comes; a chunked body is found
  // too large only while it is being received. Both must give the same message. At exactly 1048576
  // bytes the last piece just fills the remaining room and passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Result<Response> r = Send(client, "GET", server.Url(c.path));
    if (c.ok) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->body.size(), 1u << 20);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), "Get \"" + server.Url(c.path) +
                                         "\": response body larger than the limit of 1 MB "
                                         "(1048576 bytes)");
    }
    // The handle of a stopped transfer goes back to the pool, and this request takes it out again,
    // so leftovers of the failure would show here.
    Result<Response> after = Send(client, "GET", server.Url("/echo"));
    ASSERT_TRUE(after.has_value()) << after.error().message();
    EXPECT_EQ(after->body, "GET /echo ");
  }
}

// A body that never ends, one byte at a time, runs out of the request's time.
TEST(ClientTest, ATricklingBodyRunsOutOfTime) {
  TestServer server;
  Options options = AnchorOptions();
  // About eight bytes arrive in this time. The data never pauses for longer than 50 ms, so it
  // takes a limit on the whole request, not one on silence, to end it.
  options.request_timeout = std::chrono::milliseconds(400);
  Client client(options);
  Result<Response> r = Send(client, "GET", server.Url("/trickle"));
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().message(), AllOf(StartsWith("Get \"" + server.Url("/trickle") + "\": "),
                                         HasSubstr("timed out")));
}

TEST(ClientTest, ProxyVariablesAreIgnored) {
  TestServer server;
  // A proxy that refuses every connection: any use of it fails the request.
  const char* dead = "http://127.0.0.1:9";
  // Both letter cases are set because libcurl looks at either form. The no_proxy pair is cleared
  // so that an inherited exemption for the loopback address cannot hide the use of a proxy.
  testutil::ScopedEnv a("https_proxy", dead), b("HTTPS_PROXY", dead), c("ALL_PROXY", dead),
      d("all_proxy", dead), e("http_proxy", dead), f("no_proxy", nullptr), g("NO_PROXY", nullptr);
  Client client(AnchorOptions());
  Result<Response> r = Send(client, "GET", server.Url("/echo"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->status_code, 200);
}

TEST(ClientTest, ReusesOneConnection) {
  TestServer server;
  Client client(AnchorOptions());
  for (const char* method : {"GET", "PATCH", "GET", "GET"}) {
    // The PATCH has a body and the GETs have none, so the connection must survive the change
    // between the two kinds of request.
    Result<Response> r = Send(client, method, server.Url("/echo"), method[0] == 'P' ? "{}" : "");
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
  std::vector<SeenRequest> seen = server.seen();
  ASSERT_EQ(seen.size(), 4u);
  // A new connection would come from another local port, so equal ports mean that all four
  // requests shared one.
  for (const SeenRequest& s : seen) EXPECT_EQ(s.remote_port, seen[0].remote_port);
}

TEST(ClientTest, TwoThreadsAtOnce) {
  TestServer server;
  Client client(AnchorOptions());
  std::string answers[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    // `i` is copied because the loop goes on changing it while the thread runs. Each thread writes
    // only its own element of `answers`, which is read after the joins.
    threads[i] = std::thread([&, i] {
      Result<Response> r = Send(client, "GET", server.Url("/together"));
      answers[i] = r ? r->body : r.error().message();
    });
  }
  for (std::thread& t : threads) t.join();
  // "together" needs both requests inside the server at once. A client that sent them one after
  // the other would get "alone" for the first, after 20 s.
  EXPECT_EQ(answers[0], "together");
  EXPECT_EQ(answers[1], "together");
  // Both handles went back to the pool and still work.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Send(client, "GET", server.Url("/echo")).has_value());
}

// The server gives up on a large body and closes the connection while we are
// still writing it. SIGPIPE is left at its default action here, which would
// end the test binary if a write raised it.
TEST(ClientTest, PeerClosingMidRequestDoesNotKillTheProcess) {
  struct sigaction old = {};
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // The previous action is saved here and put back at the end. The checks in between are all
  // EXPECT, which do not return early, so the restoring call is reached.
  sigaction(SIGPIPE, &dfl, &old);

  TestServer server("server", "127.0.0.1", /*payload_max_length=*/1024);
  Client client(AnchorOptions());
  // 8 MB against a server limit of 1024 bytes: much more than is sent by the time the server can
  // refuse it.
  const std::string huge(8 << 20, 'x');
  for (int i = 0; i < 3; ++i) {
    // The outcome depends on timing: the client may read the 413 answer or see the connection
    // break first.
    Result<Response> r = Send(client, "PATCH", server.Url("/echo"), huge);
    if (r) {
      EXPECT_EQ(r->status_code, 413);  // or a send failure: both are fine
    }
  }
  // The client is still usable afterwards.
  Result<Response> after = Send(client, "GET", server.Url("/echo"));
  EXPECT_TRUE(after.has_value()) << after.error().message();
  sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace orvik::http
