/*
 * Checks FormatGeneral against literal texts, with one table for finite values on both sides of
 * each switch of layout and a separate test for NaN and the infinities.
 */
#include "game/general_format.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace orvik::game {
namespace {

// 999999 and 0.0001 are the last plain forms before 1e+06 and 1e-05. The literal 9007199254740993
// is 2^53 + 1, which a double cannot hold, so it is already ...992 before formatting.
TEST(FormatGeneralTest, ShortestFormWithExponentOutsideMinus4To6) {
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {266, "266"},
      {0, "0"},
      {-0.0, "-0"},
      {12.9, "12.9"},
      {-3.5, "-3.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {999999, "999999"},
      {123456.7, "123456.7"},
      {1e6, "1e+06"},
      {1234567, "1.234567e+06"},
      {-2e7, "-2e+07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.000123, "0.000123"},
      {0.00001, "1e-05"},
      {1.5e-10, "1.5e-10"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9.007199254740992e+15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatGeneral(c.in), c.out) << c.out;
  }
}

TEST(FormatGeneralTest, NonFinite) {
  EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(FormatGeneral(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(FormatGeneral(-std::numeric_limits<double>::infinity()), "-Inf");
}

}  // namespace
}  // namespace orvik::game
