/*
 * Exercises topic naming and request parsing as plain functions, then the publisher through a
 * fixture whose subscribers append what they are sent to sent_. The publisher tests subscribe by
 * feeding Receive the same JSON text a peer would send, then check both the returned counts or
 * types and the recorded messages. Messages are compared after parsing, so key order and spacing
 * in the dumped text do not matter.
 */
#include "sim/wamp_publisher.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvik::sim {
namespace {

constexpr char kSessionUri[] = "/lol-gameflow/v1/session";
constexpr char kSessionTopic[] = "OnJsonApiEvent_lol-gameflow_v1_session";

TEST(EventNameTest, ReplacesEverySlash) {
  EXPECT_EQ(EventName("/lol-gameflow/v1/session"), "OnJsonApiEvent_lol-gameflow_v1_session");
  EXPECT_EQ(EventName("/lol-champ-select/v1/session"),
            "OnJsonApiEvent_lol-champ-select_v1_session");
}

TEST(ParseWampRequestTest, Table) {
  using Kind = WampRequest::Kind;
  // The last field is matched against topic for a handled request and against reason for an
  // ignored one.
  struct Case {
    const char* text;
    Kind kind;
    const char* topic_or_reason;
  };
  // The ignored rows follow the parser's checks in order: syntax, array shape, integer type, known
  // type, then exactly one string topic. A row such as [5.5, ...] has a number first but still
  // fails the integer check.
  const Case cases[] = {
      {R"([5, "OnJsonApiEvent_lol-gameflow_v1_session"])", Kind::kSubscribe, kSessionTopic},
      {R"([6,"OnJsonApiEvent"])", Kind::kUnsubscribe, "OnJsonApiEvent"},
      {"[5, \"OnJsonApiEvent\"", Kind::kIgnored, "not JSON"},
      {"\xff\xfe", Kind::kIgnored, "not JSON"},
      {R"({"5": "OnJsonApiEvent"})", Kind::kIgnored, "not a WAMP message"},
      {"[]", Kind::kIgnored, "not a WAMP message"},
      {R"(["5", "OnJsonApiEvent"])", Kind::kIgnored, "no message type"},
      {R"([5.5, "OnJsonApiEvent"])", Kind::kIgnored, "no message type"},
      {R"([2, "OnJsonApiEvent"])", Kind::kIgnored, "message type 2 not handled"},
      {"[5]", Kind::kIgnored, "no topic"},
      {"[5, 7]", Kind::kIgnored, "no topic"},
      {R"([5, "OnJsonApiEvent", "extra"])", Kind::kIgnored, "no topic"},
  };
  for (const Case& c : cases) {
    WampRequest request = ParseWampRequest(c.text);
    EXPECT_EQ(request.kind, c.kind) << c.text;
    EXPECT_EQ(c.kind == Kind::kIgnored ? request.reason : request.topic, c.topic_or_reason)
        << c.text;
  }
}

class WampPublisherTest : public ::testing::Test {
 protected:
  // Returns the publisher's id, not the position in sent_: ids start at 1, so the first subscriber
  // has id 1 and records into sent_[0].
  int AddSubscriber() {
    const int index = static_cast<int>(sent_.size());
    sent_.emplace_back();
    // The index is captured rather than a reference to the inner vector, because adding another
    // subscriber can reallocate sent_ and leave such a reference dangling.
    return publisher_.Add([this, index](const std::string& m) { sent_[index].push_back(m); });
  }

  // Builds the whole expected message; the uri is fixed, so it suits events of kSessionUri only.
  static Json Event(const std::string& topic, const Json& data, const std::string& type) {
    return Json::array({8, topic, {{"data", data}, {"eventType", type}, {"uri", kSessionUri}}});
  }

  WampPublisher publisher_;
  std::vector<std::vector<std::string>> sent_;  // per subscriber, in order
};

TEST_F(WampPublisherTest, ChangesBecomeCreateUpdateDeleteForSubscribersOnly) {
  const int subscribed = AddSubscriber();
  AddSubscriber();  // subscribes to nothing
  publisher_.Receive(subscribed, std::string("[5, \"") + kSessionTopic + "\"]");

  const Json lobby = {{"phase", "Lobby"}};
  const Json champ_select = {{"phase", "ChampSelect"}};
  EXPECT_EQ(publisher_.Publish(kSessionUri, lobby).event_type, "Create");
  EXPECT_EQ(publisher_.Publish(kSessionUri, lobby).event_type, "");  // unchanged
  EXPECT_EQ(publisher_.Publish(kSessionUri, champ_select).event_type, "Update");
  // A default-constructed Json is null, which Publish takes as the resource being gone.
  WampPublisher::Published gone = publisher_.Publish(kSessionUri, Json());
  EXPECT_EQ(gone.event_type, "Delete");
  EXPECT_EQ(gone.messages, 1);
  // Another resource is not the subscribed one.
  EXPECT_EQ(publisher_.Publish("/lol-champ-select/v1/session", lobby).messages, 0);

  // Five calls to Publish leave three messages: the repeated lobby body and the other resource add
  // none.
  ASSERT_EQ(sent_[0].size(), 3u);
  EXPECT_EQ(Json::parse(sent_[0][0]), Event(kSessionTopic, lobby, "Create"));
  EXPECT_EQ(Json::parse(sent_[0][1]), Event(kSessionTopic, champ_select, "Update"));
  EXPECT_EQ(Json::parse(sent_[0][2]), Event(kSessionTopic, Json(), "Delete"));
  EXPECT_TRUE(sent_[1].empty());
}

TEST_F(WampPublisherTest, AllEventsTopicGetsEveryResourceUnderItsOwnName) {
  const int id = AddSubscriber();
  publisher_.Receive(id, R"([5, "OnJsonApiEvent"])");
  // Published while only the all-events topic is held, so it yields one message; the next Publish,
  // with both topics held, yields two, making three in total.
  publisher_.Publish("/lol-champ-select/v1/session", Json{{"x", 1}});
  publisher_.Receive(id, std::string("[5, \"") + kSessionTopic + "\"]");
  EXPECT_EQ(publisher_.Publish(kSessionUri, Json{{"phase", "Lobby"}}).messages, 2);

  ASSERT_EQ(sent_[0].size(), 3u);
  EXPECT_EQ(Json::parse(sent_[0][0])[1], "OnJsonApiEvent");
  EXPECT_EQ(Json::parse(sent_[0][0])[2]["uri"], "/lol-champ-select/v1/session");
  // The resource's own topic comes before the all-events one because SendLocked tries the names in
  // that order.
  EXPECT_EQ(Json::parse(sent_[0][1])[1], kSessionTopic);
  EXPECT_EQ(Json::parse(sent_[0][2])[1], "OnJsonApiEvent");
}

TEST_F(WampPublisherTest, ReplaySendsARecordedEventAsItStandsAndChangesNothing) {
  const int id = AddSubscriber();
  publisher_.Receive(id, std::string("[5, \"") + kSessionTopic + "\"]");
  // Element 2 is the payload alone, which is what Replay takes. Its type is "Update" although
  // nothing was published before, so a type worked out afresh would show up as a difference.
  const Json recorded = Event(kSessionTopic, Json{{"phase", "Lobby"}}, "Update")[2];

  EXPECT_EQ(publisher_.Replay(recorded), 1);
  EXPECT_EQ(publisher_.Replay(recorded), 1);  // again: nothing is compared
  // Only the uri differs, which shows that the topic is derived from the payload itself.
  Json elsewhere = recorded;
  elsewhere["uri"] = "/lol-champ-select/v1/session";
  EXPECT_EQ(publisher_.Replay(elsewhere), 0);

  ASSERT_EQ(sent_[0].size(), 2u);
  EXPECT_EQ(Json::parse(sent_[0][0]), Event(kSessionTopic, Json{{"phase", "Lobby"}}, "Update"));
  // What Publish compares with is untouched: the resource is still new.
  EXPECT_EQ(publisher_.Publish(kSessionUri, Json{{"phase", "Lobby"}}).event_type, "Create");
}

TEST_F(WampPublisherTest, UnsubscribedOrRemovedSubscribersGetNothing) {
  const int leaves = AddSubscriber();
  const int removed = AddSubscriber();
  // Both subscribe first, so the zero count below comes from unsubscribing and removal rather than
  // from never having subscribed.
  for (int id : {leaves, removed}) publisher_.Receive(id, R"([5, "OnJsonApiEvent"])");
  EXPECT_EQ(publisher_.Receive(leaves, R"([6, "OnJsonApiEvent"])").kind,
            WampRequest::Kind::kUnsubscribe);
  publisher_.Remove(removed);
  EXPECT_EQ(publisher_.Publish(kSessionUri, Json{{"phase", "Lobby"}}).messages, 0);
  EXPECT_TRUE(sent_[0].empty());
  EXPECT_TRUE(sent_[1].empty());
}

}  // namespace
}  // namespace orvik::sim
