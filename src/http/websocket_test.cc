#include "http/websocket.h"

#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/https_server_for_test.h"
#include "http/websocket_server_for_test.h"

namespace orvik::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::WebSocketSession;
using testing::WebSocketTestServer;
using testing::WebSocketTestServerOptions;
using Sessions = std::vector<WebSocketSession>;

const std::string kWsCerts = ORVIK_TESTDATA_DIR "/certs";

WebSocketOptions OptionsFor(const std::string& ca = "ca") {
  WebSocketOptions options;
  options.trust = Trust::Anchor(testing::ReadTestFile(kWsCerts + "/" + ca + ".pem"));
  options.protocol = "wamp";
  options.headers = {{"Authorization", "Basic cmlvdDp0b2s="}};
  return options;
}

std::string UrlOf(const WebSocketTestServer& server) {
  return "wss://127.0.0.1:" + server.port_text() + "/";
}

std::unique_ptr<WebSocket> ConnectTo(const WebSocketTestServer& server,
                                     WebSocketOptions options = OptionsFor()) {
  Result<std::unique_ptr<WebSocket>> socket = WebSocket::Connect(UrlOf(server), options);
  EXPECT_TRUE(socket) << socket.error().message();
  return socket ? std::move(*socket) : nullptr;
}

// Receives until a message comes or the connection ends (pumping pings and
// closes meanwhile), for at most `timeout`.
Result<std::optional<std::string>> ReceiveWithin(WebSocket& socket,
                                                 std::chrono::milliseconds timeout = 5s) {
  return socket.Receive(timeout);
}

// A connection to a fresh server that has sent the raw `frames`, then the
// text message "after".
struct AfterRawFrames {
  explicit AfterRawFrames(std::string frames) : socket(ConnectTo(server)) {
    if (socket == nullptr) return;
    server.SendRaw(std::move(frames));
    server.SendText("after");
  }
  WebSocketTestServer server{kWsCerts, "server"};
  std::unique_ptr<WebSocket> socket;
};

TEST(WebSocketTest, OpeningRequestAsksForTheUpgradeWithTheCallersHeaders) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  const Sessions sessions = server.sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const std::string& request = sessions[0].request;
  EXPECT_THAT(request, StartsWith("GET / HTTP/1.1\r\n"));
  for (const std::string& line :
       {"Host: 127.0.0.1:" + server.port_text(), std::string("Upgrade: websocket"),
        std::string("Connection: Upgrade"), std::string("Sec-WebSocket-Version: 13"),
        std::string("Sec-WebSocket-Protocol: wamp"),
        std::string("Authorization: Basic cmlvdDp0b2s=")}) {
    EXPECT_THAT(request, HasSubstr("\r\n" + line)) << request;
  }
  EXPECT_THAT(request, HasSubstr("\r\nSec-WebSocket-Key: "));
}

TEST(WebSocketTest, RefusedHandshakesAreErrorsThatSayWhatWasAnswered) {
  using Answer = WebSocketTestServerOptions::Answer;
  const struct {
    WebSocketTestServerOptions server;
    std::string ca;
    std::string message;
  } cases[] = {
      {{Answer::kStatus, "401 Unauthorized", "", ""}, "ca", "handshake refused: 401 Unauthorized"},
      {{Answer::kStatus, "404 Not Found", "", ""}, "ca", "handshake refused: 404 Not Found"},
      {{Answer::kStatus, "200 OK", "", ""}, "ca", "handshake refused: 200 OK"},
      {{Answer::kWrongAccept, "", "wamp", ""},
       "ca",
       "handshake refused: wrong Sec-WebSocket-Accept \"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\""},
      {{Answer::kAccept, "", "mqtt", ""},
       "ca",
       "handshake refused: subprotocol \"mqtt\" was not asked for"},
      // A server whose certificate does not chain to the anchor.
      {{Answer::kAccept, "", "wamp", ""}, "other-ca", "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    WebSocketTestServer server(kWsCerts, "server", c.server);
    Result<std::unique_ptr<WebSocket>> socket = WebSocket::Connect(UrlOf(server), OptionsFor(c.ca));
    ASSERT_FALSE(socket) << c.message;
    EXPECT_THAT(socket.error().message(), StartsWith("WebSocket \"" + UrlOf(server) + "\": "));
    EXPECT_THAT(socket.error().message(), HasSubstr(c.message));
  }
}

TEST(WebSocketTest, AServerThatNeverAnswersTimesOut) {
  WebSocketTestServerOptions silent;
  silent.answer = WebSocketTestServerOptions::Answer::kSilent;
  WebSocketTestServer server(kWsCerts, "server", silent);
  WebSocketOptions options = OptionsFor();
  options.handshake_timeout = 200ms;
  const auto start = std::chrono::steady_clock::now();
  Result<std::unique_ptr<WebSocket>> socket = WebSocket::Connect(UrlOf(server), options);
  ASSERT_FALSE(socket);
  EXPECT_THAT(socket.error().message(), HasSubstr("timed out"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
}

TEST(WebSocketTest, NoSubprotocolChosenIsAccepted) {
  WebSocketTestServerOptions options;
  options.protocol = "";
  WebSocketTestServer server(kWsCerts, "server", options);
  EXPECT_NE(ConnectTo(server), nullptr);
}

TEST(WebSocketTest, NothingListeningOrABadAddressFails) {
  int port;
  {
    WebSocketTestServer server(kWsCerts, "server");
    port = server.port();
  }
  const std::string url = "wss://127.0.0.1:" + std::to_string(port) + "/";
  Result<std::unique_ptr<WebSocket>> refused = WebSocket::Connect(url, OptionsFor());
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("WebSocket \"" + url + "\": "));

  Result<std::unique_ptr<WebSocket>> bad = WebSocket::Connect("https://127.0.0.1:1/", OptionsFor());
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message(), HasSubstr("unsupported protocol scheme \"https\""));
}

TEST(WebSocketTest, DeliversTextMessagesWholeAndInOrder) {
  WebSocketTestServerOptions options;
  // A frame in the same write as the 101: text "early", unmasked.
  options.after_handshake = std::string("\x81\x05", 2) + "early";
  WebSocketTestServer server(kWsCerts, "server", options);
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  server.SendText("first");
  server.SendText(std::string(200000, 'x'));
  for (const std::string& expected :
       {std::string("early"), std::string("first"), std::string(200000, 'x')}) {
    Result<std::optional<std::string>> got = ReceiveWithin(*socket);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, expected);
  }
  // Nothing more: the wait ends empty-handed.
  Result<std::optional<std::string>> none = socket->Receive(20ms);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
}

TEST(WebSocketTest, AnEndlessWaitWaits) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    server.SendText("later");
  });
  Result<std::optional<std::string>> got = socket->Receive(std::chrono::milliseconds::max());
  sender.join();
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->value_or("(nothing)"), "later");
}

TEST(WebSocketTest, SendsTextMessages) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  ASSERT_TRUE(socket->Send("[5,\"OnJsonApiEvent\"]", 5s));
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) {
    return s.size() == 1 && s[0].texts == std::vector<std::string>{"[5,\"OnJsonApiEvent\"]"};
  }));
}

TEST(WebSocketTest, AnswersPings) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  server.SendPing("are you there");
  // The pong goes out while the caller waits for messages.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server.sessions()[0].pongs.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(socket->Receive(10ms));
  }
  EXPECT_EQ(server.sessions()[0].pongs, std::vector<std::string>{"are you there"});
}

TEST(WebSocketTest, AMessageOverTheLimitEndsTheConnection) {
  WebSocketTestServer server(kWsCerts, "server");
  WebSocketOptions options = OptionsFor();
  options.max_message_bytes = 1000;
  auto socket = ConnectTo(server, options);
  ASSERT_NE(socket, nullptr);
  server.SendText(std::string(1000, 'a'));
  server.SendText(std::string(1001, 'b'));
  Result<std::optional<std::string>> at_limit = ReceiveWithin(*socket);
  ASSERT_TRUE(at_limit) << at_limit.error().message();
  EXPECT_EQ(at_limit->value_or(""), std::string(1000, 'a'));
  Result<std::optional<std::string>> over = ReceiveWithin(*socket);
  ASSERT_FALSE(over);
  EXPECT_THAT(over.error().message(),
              HasSubstr("a message is larger than the limit of 1000 bytes"));
  // The server is told why (1009: message too big), and every later call fails.
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s[0].close_code == 1009; }));
  EXPECT_FALSE(socket->Receive(10ms));
  EXPECT_FALSE(socket->Send("x", 1s));
}

// One unmasked frame as a server sends it: `first` holds the fin bit and
// the opcode; the payload is under 126 bytes.
std::string Frame(uint8_t first, std::string_view payload) {
  std::string frame(1, static_cast<char>(first));
  frame += static_cast<char>(payload.size());
  frame += payload;
  return frame;
}

// `text` as one text message in one-byte fragments, with `pings` pings
// after each fragment.
std::string InOneByteFragments(std::string_view text, int pings = 0) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t fin = i + 1 == text.size() ? 0x80 : 0;
    const uint8_t opcode = i == 0 ? 0x1 : 0x0;
    out += Frame(fin | opcode, text.substr(i, 1));
    for (int p = 0; p < pings; ++p) out += Frame(0x89, "p");
  }
  return out;
}

// A message may come in up to kMaxMessageFragments frames (pings between
// them do not count); one more ends the connection, as does a message that
// never ends in empty fragments, before their bookkeeping can grow.
TEST(WebSocketTest, FragmentsOfAMessageAreBounded) {
  const std::string at_limit(kMaxMessageFragments, 'f');
  const struct {
    const char* what;
    std::string frames;
    bool delivered;
  } cases[] = {
      {"at the limit", InOneByteFragments(at_limit), true},
      {"at the limit, pings between", InOneByteFragments(at_limit, 1), true},
      {"one fragment more", InOneByteFragments(at_limit + "g"), false},
      {"empty fragments without end",
       Frame(0x1, "x") +
           [] {
             std::string empty;
             for (size_t i = 0; i < 4 * kMaxMessageFragments; ++i) empty += Frame(0x0, "");
             return empty;
           }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AfterRawFrames connection(c.frames);
    ASSERT_NE(connection.socket, nullptr);
    WebSocket& socket = *connection.socket;
    Result<std::optional<std::string>> got = ReceiveWithin(socket);
    if (c.delivered) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->value_or(""), at_limit);
      Result<std::optional<std::string>> after = ReceiveWithin(socket);
      ASSERT_TRUE(after) << after.error().message();
      EXPECT_EQ(after->value_or(""), "after");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_THAT(got.error().message(), HasSubstr("a message came in more than 1024 fragments"));
    // Every later call fails. The close frame (1009) that tells the server
    // why is sent, but the connection ends with the server's frames still
    // unread, so the server may see a reset before it: not checked here.
    EXPECT_FALSE(socket.Receive(10ms));
  }
}

// A server that sends pings and never reads the pongs cannot make them pile
// up: once kMaxQueuedControlFrames cannot go out, the connection ends.
TEST(WebSocketTest, PingsFromAServerThatDoesNotReadEndTheConnection) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  server.StopReading();
  std::string block;
  for (int i = 0; i < 1000; ++i) block += Frame(0x89, std::string(125, 'p'));
  // Each round's message is received once the round's pings are; pongs that
  // fit the sockets' buffers go out. Before them being bounded, rounds went
  // on with memory growing.
  std::optional<Error> ended;
  int rounds = 0;
  for (; rounds < 1000 && !ended; ++rounds) {
    server.SendRaw(block);
    server.SendText("round");
    Result<std::optional<std::string>> got = ReceiveWithin(*socket);
    if (!got) {
      ended = got.error();
    } else {
      ASSERT_EQ(got->value_or("(nothing)"), "round");
    }
  }
  ASSERT_TRUE(ended) << rounds << " rounds of 1000 pings were taken";
  EXPECT_THAT(ended->message(), HasSubstr("the server sends pings without reading the answers"));
  EXPECT_FALSE(socket->Receive(10ms));
}

// Frames that bring no message (empty text messages, binary messages,
// pongs nobody asked for) count: a server streaming them ends the
// connection rather than keep the reader busy and the queue growing. Up to
// the limit, with a message after them, they are passed over.
TEST(WebSocketTest, AStreamOfFramesWithoutMessagesEndsTheConnection) {
  const auto times = [](const std::string& frame, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += frame;
    return out;
  };
  const size_t over = kMaxFramesWithoutMessage + 100;
  const size_t under = kMaxFramesWithoutMessage - 1;  // the message's own frame is the limit
  const struct {
    const char* what;
    std::string frames;
    bool delivered;
  } cases[] = {
      {"empty text messages", times(Frame(0x81, ""), over), false},
      {"binary messages", times(Frame(0x82, "bin"), over), false},
      {"unasked pongs", times(Frame(0x8A, "pong"), over), false},
      {"a mix under the limit",
       times(Frame(0x81, "") + Frame(0x82, "b") + Frame(0x8A, ""), under / 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AfterRawFrames connection(c.frames);
    ASSERT_NE(connection.socket, nullptr);
    WebSocket& socket = *connection.socket;
    Result<std::optional<std::string>> got = ReceiveWithin(socket);
    if (c.delivered) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->value_or("(nothing)"), "after");
      continue;
    }
    ASSERT_FALSE(got) << "got \"" << got->value_or("(nothing)") << "\"";
    EXPECT_THAT(got.error().message(),
                HasSubstr("the server sent more than 4096 frames in a row that carry no message"));
    EXPECT_FALSE(socket.Receive(10ms));
  }
}

// A server that sends without end: Receive still returns by its deadline,
// and Close from another thread ends it promptly. The server streams text
// messages (each one resets the count of frames without one) faster than
// they are taken, so the queue fills and reading stops there; and a single
// read handles a bounded share, so Close is not held up behind it.
TEST(WebSocketTest, AServerThatNeverStopsSendingLeavesRoomForTheCallerAndClose) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  std::string block;
  for (int i = 0; i < 2000; ++i) block += Frame(0x81, "m") + Frame(0x82, "") + Frame(0x8A, "");
  server.SendForever(block);
  // Taken one by one for a while: each comes at once.
  for (int i = 0; i < 5000; ++i) {
    Result<std::optional<std::string>> got = socket->Receive(5s);
    ASSERT_TRUE(got) << got.error().message();
    ASSERT_EQ(got->value_or("(nothing)"), "m");
  }
  std::thread closer([&] {
    std::this_thread::sleep_for(20ms);
    socket->Close();
  });
  // Nothing taken while the server goes on: the Receive of a long wait
  // returns once Close was called.
  Result<std::optional<std::string>> got = socket->Receive(0ms);
  while (got) got = socket->Receive(60s);
  closer.join();
  EXPECT_THAT(got.error().message(), HasSubstr(": closed"));
}

TEST(WebSocketTest, CloseSendsACloseFrameAndEndsTheConnection) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  socket->Close();
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s[0].close_code == 1000; }));
  Result<std::optional<std::string>> after = socket->Receive(10ms);
  ASSERT_FALSE(after);
  EXPECT_THAT(after.error().message(), HasSubstr(": closed"));
  socket->Close();  // again: harmless
  // Destroying an open connection closes it too.
  auto second = ConnectTo(server);
  ASSERT_NE(second, nullptr);
  second.reset();
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s.size() == 2 && s[1].close_code; }));
}

TEST(WebSocketTest, CloseFromAnotherThreadEndsAWaitingReceive) {
  WebSocketTestServer server(kWsCerts, "server");
  auto socket = ConnectTo(server);
  ASSERT_NE(socket, nullptr);
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    socket->Close();
  });
  const auto start = std::chrono::steady_clock::now();
  Result<std::optional<std::string>> got = socket->Receive(60s);
  closer.join();
  EXPECT_FALSE(got);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s[0].close_code == 1000; }));
}

TEST(WebSocketTest, TheServerEndingTheConnectionIsAnError) {
  {
    WebSocketTestServer server(kWsCerts, "server");
    auto socket = ConnectTo(server);
    ASSERT_NE(socket, nullptr);
    server.SendText("last words");
    server.SendClose(1001);
    std::this_thread::sleep_for(100ms);
    // What came before the close is still delivered, though both arrived.
    Result<std::optional<std::string>> last = ReceiveWithin(*socket);
    ASSERT_TRUE(last) << last.error().message();
    EXPECT_EQ(last->value_or(""), "last words");
    Result<std::optional<std::string>> closed = ReceiveWithin(*socket);
    ASSERT_FALSE(closed);
    EXPECT_THAT(closed.error().message(), HasSubstr("closed by the server (status 1001)"));
    // The close frame was answered.
    EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s[0].close_code == 1001; }));
  }
  {
    WebSocketTestServer server(kWsCerts, "server");
    auto socket = ConnectTo(server);
    ASSERT_NE(socket, nullptr);
    server.Drop();
    Result<std::optional<std::string>> dropped = ReceiveWithin(*socket);
    ASSERT_FALSE(dropped);
    EXPECT_THAT(dropped.error().message(), StartsWith("WebSocket \"" + UrlOf(server) + "\": "));
    EXPECT_FALSE(socket->Receive(10ms));
  }
}

}  // namespace
}  // namespace orvik::http
