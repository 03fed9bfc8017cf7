/*
 * Checks the mode names in both directions and the answers that ServeHostile completes by itself.
 * The huge and trickle bodies, which are produced only while httplib sends, are not exercised.
 */
#include "sim/hostile.h"

#include <httplib.h>

#include <gtest/gtest.h>

namespace orvik::sim {
namespace {

TEST(HostileTest, NamesRoundTrip) {
  for (const char* name : {"none", "huge", "trickle", "nested", "invalid-utf8", "redirect"}) {
    std::optional<HostileMode> mode = ParseHostileMode(name);
    ASSERT_TRUE(mode.has_value()) << name;
    EXPECT_STREQ(HostileModeName(*mode), name);
  }
  // Matching is exact: neither another letter case nor an empty name falls back to kNone.
  EXPECT_FALSE(ParseHostileMode("Huge").has_value());
  EXPECT_FALSE(ParseHostileMode("").has_value());
}

TEST(HostileTest, AnswersOfTheFixedModes) {
  httplib::Response nested;
  ServeHostile(HostileMode::kDeepNesting, "", nested);
  EXPECT_EQ(nested.status, 200);
  EXPECT_EQ(nested.body.size(), 200000u);
  // The first closing bracket comes right after the 100000 opening ones, at indexes 0 to 99999.
  EXPECT_EQ(nested.body.find(']'), 100000u);

  httplib::Response redirect;
  ServeHostile(HostileMode::kRedirect, "https://127.0.0.1:9/elsewhere", redirect);
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.get_header_value("Location"), "https://127.0.0.1:9/elsewhere");
  EXPECT_TRUE(redirect.body.empty());

  httplib::Response invalid;
  ServeHostile(HostileMode::kInvalidUtf8, "", invalid);
  EXPECT_EQ(invalid.status, 200);
  EXPECT_EQ(static_cast<unsigned char>(invalid.body[0]), 0xffu);
}

}  // namespace
}  // namespace orvik::sim
