#include "base/deadline.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(DeadlineTest, TimeLeftRoundsUpAndEndsAtZero) {
  const SteadyTime now{hours(1)};
  EXPECT_EQ(TimeLeft(now + milliseconds(5), now), milliseconds(5));
  // A part of a millisecond is a whole one: a wait of 0 ms would end early.
  EXPECT_EQ(TimeLeft(now + microseconds(1), now), milliseconds(1));
  EXPECT_EQ(TimeLeft(now, now), milliseconds(0));
  EXPECT_EQ(TimeLeft(now - milliseconds(5), now), milliseconds(0));
}

TEST(DeadlineTest, AWaitWithoutEndIsADay) {
  const SteadyTime now{hours(1)};
  EXPECT_EQ(DeadlineAfter(milliseconds(250), now), now + milliseconds(250));
  EXPECT_EQ(DeadlineAfter(milliseconds::max(), now), now + hours(24));
  EXPECT_EQ(DeadlineAfter(milliseconds(0), now), now);
}

}  // namespace
}  // namespace orvik
