/*
 * Checks the accept value against the example in RFC 6455, and the length and variety of generated
 * keys.
 */
#include "http/websocket_accept.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace orvik::http {
namespace {

TEST(WebSocketAcceptTest, AnswersTheKeyOfRfc6455) {
  Result<std::string> accept = WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ==");
  ASSERT_TRUE(accept) << accept.error().message();
  EXPECT_EQ(*accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketAcceptTest, NewKeysAreSixteenBytesAndDiffer) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    const std::string key = NewWebSocketKey();
    // 16 bytes: 22 characters and "==".
    ASSERT_EQ(key.size(), 24u) << key;
    EXPECT_EQ(key.substr(22), "==") << key;
    keys.insert(key);
  }
  // The set drops duplicates, so 20 entries mean no two keys were equal.
  EXPECT_EQ(keys.size(), 20u);
}

}  // namespace
}  // namespace orvik::http
