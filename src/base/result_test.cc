/*
 * Exercises Result and Status through two small helpers: Half returns a value or an error, and
 * Wrap passes Half's error on inside its own message.
 */
#include "base/result.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace orvik {
namespace {

Result<int> Half(int n) {
  if (n % 2 != 0) return Errorf("odd number: %d", n);
  return n / 2;
}

Status Wrap(int n) {
  Result<int> r = Half(n);
  // message() is a std::string, which fmt::sprintf takes for "%s" directly, without c_str().
  if (!r) return Errorf("Error halving: %s", r.error().message());
  return OkStatus();
}

TEST(ResultTest, ValueAndErrorPaths) {
  Result<int> ok = Half(8);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 4);

  Result<int> bad = Half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "odd number: 3");
}

TEST(ResultTest, MessagesNest) {
  EXPECT_TRUE(Wrap(2).has_value());
  Status s = Wrap(5);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Error halving: odd number: 5");
}

TEST(ResultTest, HoldsMoveOnlyValuesAndStrings) {
  Result<std::unique_ptr<int>> p = std::make_unique<int>(7);
  ASSERT_TRUE(p);
  // value() on an rvalue gives T&&, so the pointer is moved out; p still reports a value
  // afterwards, but a null one.
  std::unique_ptr<int> taken = std::move(p).value();
  EXPECT_EQ(*taken, 7);

  Result<std::string> s = std::string("text");
  EXPECT_EQ(s->size(), 4u);
  // A format without placeholders is taken literally, "%" included.
  EXPECT_EQ(Errorf("100% sure").message(), "100% sure");
}

}  // namespace
}  // namespace orvik
