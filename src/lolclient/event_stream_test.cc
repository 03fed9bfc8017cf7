/*
 * Runs the client's event stream against a local WebSocket server over TLS. The tests open a
 * stream through LoLClient, let the server send text, pings, raw frames or a close, and look at
 * what Next returns and at what the server recorded. The server works concurrently with the test,
 * so its records are awaited wherever they may lag behind. They cover opening and refusal,
 * decoding and skipping, the two message limits, and the ways a stream ends.
 */
#include <chrono>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/websocket.h"
#include "http/websocket_server_for_test.h"
#include "lolclient/lolclient.h"
#include "lolclient/loopback_client_for_test.h"
#include "lolclient/wamp.h"
#include "plog/log_capture_for_test.h"

namespace orvik::lolclient {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::WebSocketSession;
using testing::WebSocketTestServer;
using testing::WebSocketTestServerOptions;
using Sessions = std::vector<WebSocketSession>;

const std::string kStreamCerts = ORVIK_TESTDATA_DIR "/certs";

// `ca` names the certificate file the client trusts; a name other than the default makes the
// client distrust the server.
std::shared_ptr<LoLClient> StreamClientFor(const WebSocketTestServer& server,
                                           const std::string& ca = "ca") {
  return NewLoopbackClientForTest(server.port_text(), kStreamCerts + "/" + ca + ".pem");
}

// Returns null after a failed open, having recorded the failure; callers stop with ASSERT_NE.
// ASSERT_TRUE cannot be used here, because it needs a function returning void. The client pointer
// is a temporary, so the tests use the stream without holding on to the client.
std::unique_ptr<EventStream> OpenFor(const WebSocketTestServer& server) {
  Result<std::unique_ptr<EventStream>> stream = StreamClientFor(server)->OpenEventStream();
  EXPECT_TRUE(stream) << stream.error().message();
  return stream ? std::move(*stream) : nullptr;
}

// `data` goes in as it is, without quoting, so it must itself be JSON. The doubled braces are
// fmt's way to write single ones.
std::string ChampSelectEvent(std::string_view type, std::string_view data) {
  return fmt::format(
      R"([8,"OnJsonApiEvent_lol-champ-select_v1_session",{{"data":{},"eventType":"{}",)"
      R"("uri":"/lol-champ-select/v1/session"}}])",
      data, type);
}

TEST(EventStreamTest, OpensWithTheClientsAuthorizationAndSubscribesToBothSessions) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  // Opening returns once the subscriptions are sent, which may be before the server has read them.
  // Waiting for both texts makes the index below valid.
  ASSERT_TRUE(
      server.WaitFor([](const Sessions& s) { return s.size() == 1 && s[0].texts.size() == 2; }));
  const WebSocketSession session = server.sessions()[0];
  EXPECT_THAT(session.request, HasSubstr("\r\nAuthorization: Basic cmlvdDp0b2s="));
  EXPECT_THAT(session.request, HasSubstr("\r\nSec-WebSocket-Protocol: wamp"));
  EXPECT_THAT(session.request, HasSubstr("\r\nHost: 127.0.0.1:" + server.port_text()));
  // ElementsAre checks the order too: gameflow first, then champion select.
  EXPECT_THAT(session.texts, ElementsAre("[5,\"OnJsonApiEvent_lol-gameflow_v1_session\"]",
                                         "[5,\"OnJsonApiEvent_lol-champ-select_v1_session\"]"));
}

TEST(EventStreamTest, RefusalsAreErrors) {
  using Answer = WebSocketTestServerOptions::Answer;
  // An HTTP refusal, a handshake answer that does not match the key, and a certificate from an
  // authority the client does not trust. In the last case the server is willing and the client
  // refuses.
  const struct {
    WebSocketTestServerOptions options;
    std::string ca;
    std::string cause;
  } cases[] = {
      {{Answer::kStatus, "401 Unauthorized", "", ""}, "ca", "401 Unauthorized"},
      {{Answer::kStatus, "404 Not Found", "", ""}, "ca", "404 Not Found"},
      {{Answer::kWrongAccept, "", "wamp", ""}, "ca", "wrong Sec-WebSocket-Accept"},
      {{Answer::kAccept, "", "wamp", ""}, "other-ca", "SSL certificate problem"},
  };
  for (const auto& c : cases) {
    WebSocketTestServer server(kStreamCerts, "server", c.options);
    Result<std::unique_ptr<EventStream>> stream = StreamClientFor(server, c.ca)->OpenEventStream();
    ASSERT_FALSE(stream) << c.cause;
    EXPECT_THAT(stream.error().message(), StartsWith("Error opening event stream: WebSocket "));
    EXPECT_THAT(stream.error().message(), HasSubstr(c.cause));
  }
  // Needs no server: the scheme is checked before a connection is tried.
  Result<std::unique_ptr<EventStream>> plain =
      NewLoLClient("tok", "http://127.0.0.1:%s/", "1", {})->OpenEventStream();
  ASSERT_FALSE(plain);
  EXPECT_THAT(plain.error().message(), HasSubstr("not an https address"));
}

TEST(EventStreamTest, DeliversSessionEventsAndSkipsWhatIsNotOneOfThem) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  // Capturing starts after the open, so the count at the end covers only what is logged from here
  // on.
  plog::LogCapture log;
  // All six messages are sent before the first Next, which must pass over three of them: text that
  // is not JSON, JSON that is not an array, and a well-formed event of another topic. That last
  // one decodes, so it is not among the messages the log line is about.
  server.SendText("not json");
  server.SendText("{\"an\":\"object\"}");
  server.SendText(R"([8,"OnJsonApiEvent",{"data":"Lobby","eventType":"Update",)"
                  R"("uri":"/lol-gameflow/v1/gameflow-phase"}])");
  // A session whose shape no longer fits: returned, marked, for a read.
  server.SendText(ChampSelectEvent("Update", R"({"localPlayerCellId":"three"})"));
  server.SendText(ChampSelectEvent("Update", R"({"localPlayerCellId":3,"myTeam":[]})"));
  server.SendText(ChampSelectEvent("Delete", "null"));

  // An unreadable event is still a successful result; the reason sits inside the event, next to
  // the resource it concerns.
  Result<std::optional<SessionEvent>> unreadable = stream->Next(5s);
  ASSERT_TRUE(unreadable) << unreadable.error().message();
  ASSERT_TRUE(unreadable->has_value());
  EXPECT_EQ((*unreadable)->resource, SessionEvent::Resource::kChampSelect);
  EXPECT_TRUE((*unreadable)->unreadable.has_value());
  EXPECT_FALSE((*unreadable)->champSelect.has_value());

  Result<std::optional<SessionEvent>> update = stream->Next(5s);
  ASSERT_TRUE(update) << update.error().message();
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ((*update)->resource, SessionEvent::Resource::kChampSelect);
  ASSERT_TRUE((*update)->champSelect.has_value());
  EXPECT_EQ((*update)->champSelect->LocalPlayerCellID, 3);

  // A deletion is an event without a session, unlike the empty result below, which means that no
  // event came.
  Result<std::optional<SessionEvent>> deleted = stream->Next(5s);
  ASSERT_TRUE(deleted) << deleted.error().message();
  ASSERT_TRUE(deleted->has_value());
  EXPECT_EQ((*deleted)->resource, SessionEvent::Resource::kChampSelect);
  EXPECT_FALSE((*deleted)->champSelect.has_value());

  // A quiet stream gives a value without an event, so running out of time is no error.
  Result<std::optional<SessionEvent>> none = stream->Next(20ms);
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_FALSE(none->has_value());
  // Two messages skipped and one unreadable, one line.
  const std::vector<std::string> lines = log.Messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("Skipping event stream messages that cannot be decoded: "));
}

TEST(EventStreamTest, AnswersPingsWhileWaiting) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  server.SendPing("ping");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The test calls Next in short slices, as the ping is to be answered while Next waits. The
  // deadline makes a pong that never comes fail the expectation below and not hang the test.
  while (server.sessions()[0].pongs.empty() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(stream->Next(10ms));
  }
  EXPECT_THAT(server.sessions()[0].pongs, ElementsAre("ping"));
}

// The limit is a wide margin over the largest session event (a champion
// select of ten is under 20 KB), not megabytes over it.
TEST(EventStreamTest, AMessageOverTheLimitEndsTheStream) {
  static_assert(kMaxWampMessage == 512u << 10);
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  // At the limit: taken (and not ours); one byte more: the end.
  std::string at_limit = "[0,\"" + std::string(kMaxWampMessage - 6, 'x') + "\"]";
  ASSERT_EQ(at_limit.size(), kMaxWampMessage);
  server.SendText(at_limit);
  // Trailing space leaves the JSON valid, so size alone can be the reason for the failure.
  server.SendText(at_limit + " ");
  // Running out of time would return a success without an event, so the assertion cannot mistake a
  // slow run for the limit.
  Result<std::optional<SessionEvent>> got = stream->Next(60s);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().message(), HasSubstr("larger than the limit of 524288 bytes"));
  // The close frame (1009) goes out, but most of the message is still unread
  // when the connection ends, so the server may see a reset first: not
  // checked here.
}

// A client that sends a message in more fragments than any real one ends
// the stream (and the watcher polls instead).
TEST(EventStreamTest, AMessageInTooManyFragmentsEndsTheStream) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  // "[0]" and then a space per fragment, unmasked one-byte frames.
  const std::string text = "[0]" + std::string(http::kMaxMessageFragments, ' ');
  std::string frames;
  // Three characters and 1024 spaces make 1027 frames, more than the limit of 1024, though the
  // whole message is tiny.
  for (size_t i = 0; i < text.size(); ++i) {
    // The first byte of a frame: 0x80 marks the last fragment, opcode 1 starts a text message and
    // opcode 0 continues it. The next byte is the payload length, 1.
    frames += static_cast<char>((i + 1 == text.size() ? 0x80 : 0) | (i == 0 ? 0x1 : 0x0));
    frames += '\x01';
    frames += text[i];
  }
  server.SendRaw(frames);
  Result<std::optional<SessionEvent>> got = stream->Next(60s);
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().message(), HasSubstr("a message came in more than 1024 fragments"));
  // The close frame (1009) goes out, but the server's last fragments are
  // still unread when the connection ends, so the server may see a reset
  // first: not checked here.
}

TEST(EventStreamTest, CloseSendsACloseFrameAndEndsAWaitingNext) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto stream = OpenFor(server);
  ASSERT_NE(stream, nullptr);
  // The pause gives Next time to start waiting, so that Close arrives from another thread in the
  // middle of it.
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    stream->Close();
  });
  Result<std::optional<SessionEvent>> got = stream->Next(60s);
  closer.join();
  EXPECT_FALSE(got);
  // Next may fail before the server has read the close frame, so this waits for it.
  EXPECT_TRUE(server.WaitFor([](const Sessions& s) { return s[0].close_code == 1000; }));
  // After the close a new Next fails as well, and a second Close must do no harm.
  EXPECT_FALSE(stream->Next(10ms));
  stream->Close();
}

// Covers both endings from the other side: an orderly close frame, whose status appears in the
// message, and a connection that simply breaks.
TEST(EventStreamTest, TheClientEndingTheStreamIsAnError) {
  WebSocketTestServer server(kStreamCerts, "server");
  auto first = OpenFor(server);
  ASSERT_NE(first, nullptr);
  server.SendClose(1000);
  Result<std::optional<SessionEvent>> closed = first->Next(5s);
  ASSERT_FALSE(closed);
  EXPECT_THAT(closed.error().message(), HasSubstr("closed by the server (status 1000)"));

  auto second = OpenFor(server);
  ASSERT_NE(second, nullptr);
  // The first session still counts, hence two. Waiting for the second one's subscriptions makes
  // sure that Drop hits a stream that is fully open.
  ASSERT_TRUE(
      server.WaitFor([](const Sessions& s) { return s.size() == 2 && s[1].texts.size() == 2; }));
  server.Drop();
  EXPECT_FALSE(second->Next(5s));
}

}  // namespace
}  // namespace orvik::lolclient
