// The event stream end to end inside the test process: a raw TLS WebSocket
// client written here (framing by hand, independent of the server's
// library) against the simulator's local API port.
#include "sim/event_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "sim/printed_lines_for_test.h"
#include "sim/simulator.h"
#include "sim/websocket_connection.h"

namespace orvik::sim {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const std::string kTestdata = ORVIK_TESTDATA_DIR;
const std::string kPassword = "Y_L2o7ZRXvBekSDA6c8PEg";
// The example of RFC 6455, section 1.3.
const std::string kRfcKey = "dGhlIHNhbXBsZSBub25jZQ==";
const std::string kRfcAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
constexpr char kGameflowUri[] = "/lol-gameflow/v1/session";
constexpr char kChampSelectUri[] = "/lol-champ-select/v1/session";
constexpr char kGameflowTopic[] = "OnJsonApiEvent_lol-gameflow_v1_session";
constexpr char kChampSelectTopic[] = "OnJsonApiEvent_lol-champ-select_v1_session";

constexpr int kText = 1;
constexpr int kClose = 8;
constexpr int kPing = 9;
constexpr int kPong = 10;

std::string Base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

std::string Authorization(const std::string& password) {
  return "Authorization: Basic " + Base64("riot:" + password) + "\r\n";
}

// A WebSocket client over TLS, blocking, each read bounded by a timeout.
class StreamClient {
 public:
  struct Frame {
    int opcode = 0;
    std::string payload;
  };
  enum class Read { kFrame, kEof, kTimeout };

  ~StreamClient() {
    if (ssl_ != nullptr) SSL_free(ssl_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }

  // Connects, sends an upgrade request of "/" with `headers` (each ending
  // in CRLF), in the same write the frames in `pipelined`, and reads the
  // answer's head. Null when the connection or the TLS handshake fails;
  // status 0 when it closes before an answer.
  static std::unique_ptr<StreamClient> Open(int port, const std::string& headers,
                                            const std::string& pipelined = "") {
    auto client = std::unique_ptr<StreamClient>(new StreamClient());
    if (!client->Connect(port)) return nullptr;
    client->Write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: " +
                  kRfcKey + "\r\n" + headers + "\r\n" + pipelined);
    client->ReadHead();
    return client;
  }

  // A masked frame as a client sends it.
  static std::string MaskedFrame(int opcode, const std::string& payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const size_t n = payload.size();
    if (n < 126) {
      frame += static_cast<char>(0x80 | n);
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(n >> 8);
      frame += static_cast<char>(n & 0xff);
    }
    const unsigned char mask[4] = {0x37, 0xfa, 0x21, 0x3d};
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
  }

  int status() const { return status_; }
  // Lower-case names.
  std::string Header(const std::string& name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? "" : it->second;
  }
  // What came after the head: the body of a refusal, read as far as its
  // length says.
  const std::string& rest() const { return in_; }

  // Ends the connection with a reset, as a process that exits with data
  // left unread does, without waiting for anything.
  void Abort() {
    linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
    fd_ = -1;
  }

  bool SendFrame(int opcode, const std::string& payload) {
    return Write(MaskedFrame(opcode, payload));
  }
  bool SendText(const std::string& text) { return SendFrame(kText, text); }

  Read ReadFrame(Frame* frame) {
    Read r = Fill(2);
    if (r != Read::kFrame) return r;
    const int opcode = static_cast<unsigned char>(in_[0]) & 0x0f;
    const bool masked = (static_cast<unsigned char>(in_[1]) & 0x80) != 0;
    uint64_t length = static_cast<unsigned char>(in_[1]) & 0x7f;
    size_t header = 2;
    if (length == 126 || length == 127) {
      const size_t bytes = length == 126 ? 2 : 8;
      if ((r = Fill(2 + bytes)) != Read::kFrame) return r;
      length = 0;
      for (size_t i = 0; i < bytes; ++i) length = (length << 8) | uint8_t(in_[2 + i]);
      header += bytes;
    }
    if (masked) header += 4;  // servers do not mask; read past it all the same
    if ((r = Fill(header + length)) != Read::kFrame) return r;
    frame->opcode = opcode;
    frame->payload = in_.substr(header, length);
    in_.erase(0, header + length);
    return Read::kFrame;
  }

  // The next text message, as JSON (null when none comes or it is not JSON).
  Json NextMessage() {
    Frame frame;
    if (ReadFrame(&frame) != Read::kFrame || frame.opcode != kText) return Json();
    return Json::parse(frame.payload, nullptr, false);
  }

  // Sends a ping and reads the pong: every message the server had queued
  // before it is read first and returned. The server has also handled
  // everything sent before the ping.
  std::vector<Json> Sync() {
    std::vector<Json> before;
    if (!SendFrame(kPing, "sync")) return before;
    Frame frame;
    while (ReadFrame(&frame) == Read::kFrame) {
      if (frame.opcode == kPong && frame.payload == "sync") return before;
      before.push_back(Json::parse(frame.payload, nullptr, false));
    }
    ADD_FAILURE() << "no pong";
    return before;
  }

 private:
  StreamClient() = default;

  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    timeval timeout{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (SSL_CTX_load_verify_locations(ctx_, (kTestdata + "/certs/ca.pem").c_str(), nullptr) != 1) {
      return false;
    }
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    return SSL_connect(ssl_) == 1;
  }

  bool Write(const std::string& bytes) {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }

  Read Fill(size_t size) {
    char buffer[16384];
    while (in_.size() < size) {
      const int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        in_.append(buffer, n);
        continue;
      }
      const int error = SSL_get_error(ssl_, n);
      return error == SSL_ERROR_WANT_READ ? Read::kTimeout : Read::kEof;
    }
    return Read::kFrame;
  }

  void ReadHead() {
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (Fill(in_.size() + 1) != Read::kFrame) return;  // status stays 0
    }
    std::string head = in_.substr(0, end + 2);
    in_.erase(0, end + 4);
    status_ = std::stoi(head.substr(9, 3));
    for (size_t pos = head.find("\r\n") + 2; pos < head.size();) {
      const size_t eol = head.find("\r\n", pos);
      const std::string line = head.substr(pos, eol - pos);
      const size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(c));
      headers_[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      pos = eol + 2;
    }
    if (const std::string length = Header("content-length"); !length.empty()) {
      Fill(std::stoul(length));
    }
  }

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string in_;
  int status_ = 0;
  std::map<std::string, std::string> headers_;
};

std::string Subscribe(const std::string& topic) { return "[5, \"" + topic + "\"]"; }

class EventStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimulatorOptions options;
    options.testdata_dir = kTestdata;
    options.password = kPassword;
    options.print = [this, sink = printed_.Sink()](const std::string& line) {
      sink(line);
      if (on_line_) on_line_(line);
    };
    std::string error;
    sim_ = Simulator::Start(options, &error);
    ASSERT_TRUE(sim_) << error;
    started_ = sim_.get();
  }

  std::unique_ptr<StreamClient> Open(const std::string& extra = "",
                                     const std::string& pipelined = "") {
    return StreamClient::Open(sim_->lcu_port(),
                              Authorization(kPassword) + "Sec-WebSocket-Version: 13\r\n" + extra,
                              pipelined);
  }

  std::unique_ptr<httplib::SSLClient> Rest() {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", sim_->lcu_port());
    client->set_ca_cert_path((kTestdata + "/certs/ca.pem").c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    client->set_basic_auth("riot", kPassword.c_str());
    return client;
  }

  // Requests of "/" that asked for the stream: their statuses, in order.
  std::vector<int> StreamRequests() const {
    std::vector<int> statuses;
    for (const RequestRecord& r : sim_->Requests()) {
      if (r.websocket && r.path == "/") statuses.push_back(r.status);
    }
    return statuses;
  }

  // Waits (up to 5 s) until no stream is open.
  bool AllClosed() const {
    for (int i = 0; i < 500 && sim_->StreamsOpen() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return sim_->StreamsOpen() == 0;
  }

  PrintedLines printed_;
  // Called with each printed line, on the simulator's thread that prints
  // it; set before SetUp starts the simulator.
  std::function<void(const std::string&)> on_line_;
  std::unique_ptr<Simulator> sim_;
  std::atomic<Simulator*> started_{nullptr};  // sim_, for on_line_
};

TEST(WebSocketAcceptTest, RfcExample) { EXPECT_EQ(WebSocketAccept(kRfcKey), kRfcAccept); }

TEST(StreamModeTest, NamesBothWays) {
  for (StreamMode mode : {StreamMode::kAccept, StreamMode::kRefuse, StreamMode::kRefuseClose}) {
    EXPECT_EQ(ParseStreamMode(StreamModeName(mode)), mode);
  }
  EXPECT_EQ(ParseStreamMode("refuse"), StreamMode::kRefuse);
  EXPECT_EQ(ParseStreamMode("drop"), std::nullopt);  // an action, not a mode
}

TEST_F(EventStreamTest, HandshakeAnswersTheKeyAndTheWampSubprotocolWhenAsked) {
  auto wamp = Open("Sec-WebSocket-Protocol: chat, wamp\r\n");
  ASSERT_TRUE(wamp);
  EXPECT_EQ(wamp->status(), 101);
  EXPECT_EQ(wamp->Header("sec-websocket-accept"), kRfcAccept);
  EXPECT_EQ(wamp->Header("upgrade"), "websocket");
  EXPECT_EQ(wamp->Header("sec-websocket-protocol"), "wamp");

  auto plain = Open();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status(), 101);
  EXPECT_EQ(plain->Header("sec-websocket-protocol"), "");

  auto old_version = StreamClient::Open(sim_->lcu_port(),
                                        Authorization(kPassword) + "Sec-WebSocket-Version: 8\r\n");
  ASSERT_TRUE(old_version);
  EXPECT_EQ(old_version->status(), 400);
  EXPECT_EQ(old_version->Header("sec-websocket-version"), "13");

  EXPECT_EQ(StreamRequests(), (std::vector<int>{101, 101, 400}));
  EXPECT_EQ(sim_->StreamsAccepted(), 2);
  EXPECT_THAT(printed_.Lines(), Contains("lcu GET / 101 (websocket #1, wamp)"));
}

TEST_F(EventStreamTest, UpgradeNeedsTheClientsAuthorization) {
  struct Case {
    const char* name;
    std::string headers;
    const char* auth;
  };
  const Case cases[] = {
      {"missing", "", "missing"},
      {"wrong", Authorization("not-it"), "wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = StreamClient::Open(sim_->lcu_port(), c.headers + "Sec-WebSocket-Version: 13\r\n");
    ASSERT_TRUE(client);
    EXPECT_EQ(client->status(), 401);
    EXPECT_EQ(sim_->Requests().back().auth, c.auth);
    EXPECT_TRUE(sim_->Requests().back().websocket);
  }
  EXPECT_EQ(sim_->StreamsAccepted(), 0);
}

// Every change reaches the subscriber as the resource's GET would answer
// it; REST keeps working on the same port meanwhile, on one kept-alive
// connection.
TEST_F(EventStreamTest, SubscriberGetsEveryChangeOfBothSessions) {
  auto stream = Open("Sec-WebSocket-Protocol: wamp\r\n");
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->status(), 101);
  ASSERT_TRUE(stream->SendText(Subscribe(kGameflowTopic)));
  ASSERT_TRUE(stream->SendText(Subscribe(kChampSelectTopic)));
  EXPECT_TRUE(stream->Sync().empty());

  sim_->SetPhase("Lobby");
  Json lobby = stream->NextMessage();
  EXPECT_EQ(
      lobby,
      Json::array({8,
                   kGameflowTopic,
                   {{"data", sim_->Session()}, {"eventType", "Create"}, {"uri", kGameflowUri}}}));

  // Champion select appears before the phase that shows it.
  sim_->SetChampSelect(ChampSelectState());
  auto rest = Rest();
  const int64_t handshakes = sim_->LcuHandshakes();
  auto champ = rest->Get(kChampSelectUri);
  ASSERT_TRUE(champ);
  ASSERT_EQ(champ->status, 200);
  Json created = stream->NextMessage();
  EXPECT_EQ(created[1], kChampSelectTopic);
  EXPECT_EQ(created[2]["eventType"], "Create");
  EXPECT_EQ(created[2]["data"], Json::parse(champ->body));
  Json phase = stream->NextMessage();
  EXPECT_EQ(phase[2]["eventType"], "Update");
  EXPECT_EQ(phase[2]["data"]["phase"], "ChampSelect");

  // Hover, lock-in, trade: one update each, as GET then answers.
  ChampSelectState state;
  for (auto change : {+[](ChampSelectState& s) { s.pick_id = s.champion_id = 103; },
                      +[](ChampSelectState& s) { s.pick_completed = true; },
                      +[](ChampSelectState& s) { s.champion_id = 266; }}) {
    change(state);
    sim_->SetChampSelect(state);
    Json update = stream->NextMessage();
    auto now = rest->Get(kChampSelectUri);
    ASSERT_TRUE(now);
    EXPECT_EQ(update[1], kChampSelectTopic);
    EXPECT_EQ(update[2]["eventType"], "Update");
    EXPECT_EQ(update[2]["data"], Json::parse(now->body));
  }
  EXPECT_EQ(sim_->LcuHandshakes(), handshakes + 1);  // four requests, one connection

  // Leaving: the phase first, then champion select goes (null data).
  sim_->StartGame(266);
  Json game = stream->NextMessage();
  EXPECT_EQ(game[1], kGameflowTopic);
  EXPECT_EQ(game[2]["data"]["phase"], "InProgress");
  EXPECT_EQ(stream->NextMessage(),
            Json::array({8,
                         kChampSelectTopic,
                         {{"data", nullptr}, {"eventType", "Delete"}, {"uri", kChampSelectUri}}}));
  sim_->SetPhase("None");
  Json gone = stream->NextMessage();
  EXPECT_EQ(gone[2]["eventType"], "Delete");
  EXPECT_TRUE(gone[2]["data"].is_null());
  // A phase set again is no change.
  sim_->SetPhase("None");
  EXPECT_TRUE(stream->Sync().empty());
  EXPECT_THAT(printed_.Lines(),
              Contains("lcu stream #1 subscribe OnJsonApiEvent_lol-gameflow_v1_session"));
}

TEST_F(EventStreamTest, AllEventsTopicAndUnsubscribing) {
  // The subscription comes in the same write as the upgrade request,
  // before the answer: it is not lost.
  auto stream = Open("", StreamClient::MaskedFrame(kText, Subscribe("OnJsonApiEvent")));
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->status(), 101);
  // Not understood, skipped: the stream stays.
  ASSERT_TRUE(stream->SendText("not json"));
  EXPECT_TRUE(stream->Sync().empty());

  sim_->SetPhase("Lobby");
  Json event = stream->NextMessage();
  EXPECT_EQ(event[1], "OnJsonApiEvent");
  EXPECT_EQ(event[2]["uri"], kGameflowUri);

  ASSERT_TRUE(stream->SendText("[6, \"OnJsonApiEvent\"]"));
  EXPECT_TRUE(stream->Sync().empty());
  sim_->SetPhase("ChampSelect");
  EXPECT_TRUE(stream->Sync().empty());
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 ignored: not JSON"));
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 unsubscribe OnJsonApiEvent"));
}

TEST_F(EventStreamTest, NewConnectionsRefusedWhenTold) {
  sim_->SetStreamMode(StreamMode::kRefuse);
  auto refused = Open();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status(), 404);
  EXPECT_THAT(refused->rest(), HasSubstr("Invalid URI format"));

  sim_->SetStreamMode(StreamMode::kRefuseClose);
  auto closed = Open();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status(), 0);

  sim_->SetStreamMode(StreamMode::kAccept);
  auto accepted = Open();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status(), 101);
  EXPECT_EQ(StreamRequests(), (std::vector<int>{404, 0, 101}));
  EXPECT_EQ(sim_->StreamsAccepted(), 1);
}

TEST_F(EventStreamTest, DroppedWithoutCloseFrameClosedWithOne) {
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->SendText(Subscribe("OnJsonApiEvent")));
  EXPECT_TRUE(first->Sync().empty());
  EXPECT_TRUE(second->Sync().empty());
  ASSERT_EQ(sim_->StreamsOpen(), 2);

  sim_->DropStreams();
  for (StreamClient* client : {first.get(), second.get()}) {
    StreamClient::Frame frame;
    EXPECT_EQ(client->ReadFrame(&frame), StreamClient::Read::kEof);
  }
  EXPECT_TRUE(AllClosed());
  // The dropped subscriber is gone: changes go nowhere, and nothing breaks.
  sim_->SetPhase("Lobby");

  auto third = Open();
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->Sync().empty());
  sim_->CloseStreams();
  StreamClient::Frame frame;
  ASSERT_EQ(third->ReadFrame(&frame), StreamClient::Read::kFrame);
  EXPECT_EQ(frame.opcode, kClose);
  EXPECT_EQ(frame.payload, std::string("\x03\xe9", 2));  // 1001
  ASSERT_TRUE(third->SendFrame(kClose, frame.payload));
  EXPECT_EQ(third->ReadFrame(&frame), StreamClient::Read::kEof);
  EXPECT_TRUE(AllClosed());
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 ended (dropped)"));
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #3 ended (closed)"));
}

// A drop that comes while the connection handles a message: the
// connection's next read fails on the shut socket, and that is the drop,
// not the peer going away.
class DropWhileHandlingTest : public EventStreamTest {
 protected:
  void SetUp() override {
    on_line_ = [this](const std::string& line) {
      if (line.find(" subscribe ") != std::string::npos) started_.load()->DropStreams();
    };
    EventStreamTest::SetUp();
  }
};

TEST_F(DropWhileHandlingTest, IsRecordedAsTheDrop) {
  auto client = Open();
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->SendText(Subscribe(kGameflowTopic)));
  StreamClient::Frame frame;
  EXPECT_EQ(client->ReadFrame(&frame), StreamClient::Read::kEof);
  EXPECT_TRUE(AllClosed());
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 ended (dropped)"));
}

// A peer that sends its close and goes at once, before the answer to its
// close can reach it, closed the stream; it is not the peer gone.
TEST_F(EventStreamTest, PeerClosingAndGoingAtOnceIsRecordedAsItsClose) {
  auto client = Open();
  ASSERT_TRUE(client);
  EXPECT_TRUE(client->Sync().empty());
  ASSERT_TRUE(client->SendFrame(kClose, std::string("\x03\xe8", 2)));
  client->Abort();
  EXPECT_TRUE(AllClosed());
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 ended (closed by the peer)"));
}

TEST_F(EventStreamTest, PeerCloseIsAnsweredAndStopEndsOpenStreams) {
  auto closing = Open();
  ASSERT_TRUE(closing);
  ASSERT_TRUE(closing->SendFrame(kClose, std::string("\x03\xe8", 2)));
  StreamClient::Frame frame;
  ASSERT_EQ(closing->ReadFrame(&frame), StreamClient::Read::kFrame);
  EXPECT_EQ(frame.opcode, kClose);
  EXPECT_TRUE(AllClosed());

  auto open = Open();
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->Sync().empty());
  sim_->Stop();
  EXPECT_EQ(open->ReadFrame(&frame), StreamClient::Read::kEof);
  EXPECT_THAT(printed_.Lines(), Contains("lcu stream #1 ended (closed by the peer)"));
}

}  // namespace
}  // namespace orvik::sim
