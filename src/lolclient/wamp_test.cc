/*
 * Checks the text of subscribe messages and the outcomes of DecodeWampMessage: an event, nothing
 * without an error, or a failure with a reason. Event() builds most of the event texts from a uri,
 * a type and raw JSON data, so a case can put broken data inside a sound envelope. An event holds
 * a decoded record, or nothing after Delete or null data, or the reason it is unreadable, and the
 * tests also check that records which should stay unset do.
 */
#include "lolclient/wamp.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/https_server_for_test.h"

namespace orvik::lolclient {
namespace {

using ::testing::HasSubstr;
using Resource = SessionEvent::Resource;

// The trailing slash lets a file name be appended directly. ORVIK_TESTDATA_DIR must expand to a
// string literal, as it is joined to the next literal at compile time.
const std::string kWampLcu = ORVIK_TESTDATA_DIR "/lcu/";

TEST(WampTest, SubscribeMessages) {
  EXPECT_EQ(WampSubscribeMessage(kGameflowSessionEvent),
            "[5,\"OnJsonApiEvent_lol-gameflow_v1_session\"]");
  EXPECT_EQ(WampSubscribeMessage(kChampSelectSessionEvent),
            "[5,\"OnJsonApiEvent_lol-champ-select_v1_session\"]");
  // A name is written as JSON text.
  EXPECT_EQ(WampSubscribeMessage("a\"b\\"), "[5,\"a\\\"b\\\\\"]");
}

// `data` is inserted as it stands, so a caller passes JSON text and quotes a string itself, as in
// "\"Lobby\"". Doubled braces are fmt's way to write a single one. The event name is plain
// "OnJsonApiEvent" whatever the uri, so the tests that get a session back from these texts show
// that the uri picks it, not the name.
std::string Event(std::string_view uri, std::string_view type, std::string_view data) {
  return fmt::format(R"([8,"OnJsonApiEvent",{{"data":{},"eventType":"{}","uri":"{}"}}])", data,
                     type, uri);
}

TEST(WampTest, DecodesSessionEvents) {
  const std::string game =
      testing::ReadTestFile(kWampLcu + "gameflow-session.inprogress-aram-450.json");
  const std::string champ_select = testing::ReadTestFile(kWampLcu + "champ-select-session.json");
  // An empty text would leave "data" without a value, and the failure would then point at the
  // decoder instead of the test data.
  ASSERT_FALSE(game.empty());
  ASSERT_FALSE(champ_select.empty());

  Result<std::optional<SessionEvent>> gameflow =
      DecodeWampMessage(Event("/lol-gameflow/v1/session", "Update", game));
  ASSERT_TRUE(gameflow) << gameflow.error().message();
  // The result has two layers: the Result says whether the message decoded, the optional inside it
  // whether the message is ours. Both are asserted before the lines below dereference them.
  ASSERT_TRUE(gameflow->has_value());
  EXPECT_EQ((*gameflow)->resource, Resource::kGameflow);
  ASSERT_TRUE((*gameflow)->gameflow.has_value());
  EXPECT_EQ((*gameflow)->gameflow->Phase, "InProgress");
  EXPECT_EQ((*gameflow)->gameflow->GameData.Queue.ID, 450);
  EXPECT_FALSE((*gameflow)->champSelect.has_value());

  // Members in any order, keys matched without regard to case, white space.
  Result<std::optional<SessionEvent>> session = DecodeWampMessage(
      " [ 8 , \"OnJsonApiEvent_lol-champ-select_v1_session\" , {\"URI\": "
      "\"/lol-champ-select/v1/session\", \"eventType\": \"Create\", \"data\": " +
      champ_select + "} ] ");
  ASSERT_TRUE(session) << session.error().message();
  ASSERT_TRUE(session->has_value());
  EXPECT_EQ((*session)->resource, Resource::kChampSelect);
  ASSERT_TRUE((*session)->champSelect.has_value());
  EXPECT_EQ((*session)->champSelect->MyTeam.size(), 1u);
  EXPECT_EQ((*session)->champSelect->Actions.size(), 1u);
  EXPECT_FALSE((*session)->gameflow.has_value());
}

TEST(WampTest, DeletedSessionsSetNothing) {
  for (const char* uri : {"/lol-gameflow/v1/session", "/lol-champ-select/v1/session"}) {
    // With null data the inner loop runs Delete and Update; with an object it runs only Delete,
    // because an Update with an object is decoded and does not clear the session.
    for (const char* data : {"null", "{\"phase\":\"Lobby\"}"}) {
      // Delete says the session is gone, whatever data came with it; null
      // data says the same.
      for (const char* type : {"Delete", data[0] == 'n' ? "Update" : "Delete"}) {
        Result<std::optional<SessionEvent>> event = DecodeWampMessage(Event(uri, type, data));
        ASSERT_TRUE(event) << event.error().message();
        ASSERT_TRUE(event->has_value()) << uri;
        // Index 5 is the first letter after "/lol-": 'g' for gameflow, 'c' for champ-select.
        EXPECT_EQ((*event)->resource, uri[5] == 'g' ? Resource::kGameflow : Resource::kChampSelect);
        EXPECT_FALSE((*event)->gameflow.has_value()) << uri << " " << type << " " << data;
        EXPECT_FALSE((*event)->champSelect.has_value()) << uri << " " << type << " " << data;
      }
    }
  }
}

// A uri has to match in full: "/lol-gameflow/v1/session/extra" begins with a session's uri and
// still gives nothing.
TEST(WampTest, MessagesNotOursAreNothing) {
  for (const std::string& text : {
           // Welcome, subscribe and unsubscribe; other resources.
           std::string(R"([0,"session",1,"server"])"),
           std::string(R"([5,"OnJsonApiEvent"])"),
           std::string(R"([6,"OnJsonApiEvent"])"),
           Event("/lol-gameflow/v1/gameflow-phase", "Update", "\"Lobby\""),
           Event("/lol-champ-select/v1/session/timer", "Update", "{}"),
           Event("/lol-gameflow/v1/session/extra", "Update", "[1,2]"),
       }) {
    Result<std::optional<SessionEvent>> event = DecodeWampMessage(text);
    ASSERT_TRUE(event) << text << ": " << event.error().message();
    EXPECT_FALSE(event->has_value()) << text;
  }
}

// An empty `error` accepts any reason, since every string contains the empty one; those rows check
// only that decoding fails. The type must be an integer in range: "8" is a string, 8.5 has a
// fraction, and 99999999999999999999 is past what 64 bits hold. Syntax counts up to the end of the
// text even where the message would otherwise be passed over, as the type 0 row that is cut short
// shows.
TEST(WampTest, UndecodableMessagesFail) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", ""},
      {"not json", ""},
      {"{\"a\":1}", "not an array"},
      {"\"[8]\"", "not an array"},
      {"[]", "no message type"},
      {"[\"8\",\"x\",{}]", "no message type"},
      {"[8.5,\"x\",{}]", "no message type"},
      {"[1e400,\"x\",{}]", "no message type"},
      {"[99999999999999999999,\"x\",{}]", "no message type"},
      {"[8]", "without a name"},
      {"[8,5,{}]", "without a name"},
      {"[8,\"x\"]", "without a payload object"},
      {"[8,\"x\",null]", "without a payload object"},
      {"[8,\"x\",{}", ""},                  // cut short
      {"[8,\"x\",{}] [8]", ""},             // a second value
      {"[0,\"session\",1,\"server\"", ""},  // not ours, and cut short
      {"[8,\"x\",{\"uri\":5}]", "uri"},
      // Data that is not JSON, whether it is decoded or not.
      {Event("/lol-champ-select/v1/session", "Update", "{\"myTeam\":[tru]}"), ""},
      {Event("/lol-gameflow/v1/session", "Update", "{\"phase\":\"a\" \"b\"}"), ""},
      {Event("/lol-gameflow/v1/session", "Delete", "[1,}"), ""},
      {Event("/lol-gameflow/v1/gameflow-phase", "Update", "[1 2]"), ""},
      {Event("/lol-gameflow/v1/session", "Update", "{\"phase\":\"Lobby\"\xff}"), ""},
      // Invalid UTF-8 outside a string.
      {"[8,\"x\",{}]\xff", ""},
      {"\xc3[8,\"x\",{}]", ""},
      // Huge.
      {"[0,\"" + std::string(kMaxWampMessage, 'x') + "\"]", "over the limit"},
  };
  // The last row is 512 * 1024 = 524288 letters plus 6 characters of JSON around them, 524294 in
  // all. It is a well-formed type 0 message, which would give nothing if it were shorter, so the
  // limit alone makes it fail.
  for (const auto& c : cases) {
    Result<std::optional<SessionEvent>> event = DecodeWampMessage(c.text);
    ASSERT_FALSE(event) << c.text.substr(0, 80);
    EXPECT_THAT(event.error().message(), HasSubstr(c.error)) << c.text.substr(0, 80);
  }
}

// A session whose shape changed must not be dropped silently: the event
// says which session could not be read, so that it is read instead.
TEST(WampTest, DataThatDoesNotFitTheSessionIsAnUnreadableEventOfIt) {
  // The data here is sound JSON of the wrong shape: a number for phase, an array for the session,
  // an object for myTeam.
  const struct {
    std::string text;
    SessionEvent::Resource resource;
  } cases[] = {
      {Event("/lol-gameflow/v1/session", "Update", "{\"phase\":7}"),
       SessionEvent::Resource::kGameflow},
      {Event("/lol-champ-select/v1/session", "Update", "[]"), SessionEvent::Resource::kChampSelect},
      {Event("/lol-champ-select/v1/session", "Create", "{\"myTeam\":{}}"),
       SessionEvent::Resource::kChampSelect},
  };
  for (const auto& c : cases) {
    Result<std::optional<SessionEvent>> event = DecodeWampMessage(c.text);
    // Decoding succeeds, unlike for data that is not JSON, because an error could not carry the
    // resource that is checked below.
    ASSERT_TRUE(event) << c.text << ": " << event.error().message();
    ASSERT_TRUE(event->has_value()) << c.text;
    EXPECT_EQ((*event)->resource, c.resource) << c.text;
    ASSERT_TRUE((*event)->unreadable.has_value()) << c.text;
    EXPECT_THAT((*event)->unreadable->message(), HasSubstr("event data")) << c.text;
    EXPECT_FALSE((*event)->gameflow.has_value());
    EXPECT_FALSE((*event)->champSelect.has_value());
  }
}

TEST(WampTest, InvalidUtf8InsideStringsIsReadAsReplacementCharacters) {
  // \xc3 opens a two-byte sequence, but \x28 is '(' and cannot continue it. The lone \xc3 becomes
  // U+FFFD, written ef bf bd, and the '(' stays, so a bad byte does not swallow the character
  // after it.
  Result<std::optional<SessionEvent>> event = DecodeWampMessage(
      Event("/lol-gameflow/v1/session", "Update", "{\"phase\":\"Lob\xc3\x28y\"}"));
  ASSERT_TRUE(event) << event.error().message();
  ASSERT_TRUE(event->has_value());
  ASSERT_TRUE((*event)->gameflow.has_value());
  EXPECT_EQ((*event)->gameflow->Phase, "Lob\xef\xbf\xbd(y");
}

}  // namespace
}  // namespace orvik::lolclient
