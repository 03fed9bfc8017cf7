#include "ui/parse_string.h"

#include <string>

#include <gtest/gtest.h>

namespace orvik::ui {
namespace {

TEST(ParseStringTest, NormalisesLines) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"Ahri\n", "ahri"},
      {"  EXIT \r\n", "exit"},
      {"eXiT", "exit"},
      {"\n", ""},
      {" \t\r\n", ""},
      // Line feeds go wherever they stand; other inner white space stays.
      {"Nunu\n & Willump\n", "nunu & willump"},
      {"Dr. Mundo", "dr. mundo"},
      {"Kai'Sa", "kai'sa"},
      // Unicode white space at the ends: NBSP, ideographic space, line
      // separator, NEL, vertical tab, form feed.
      {"\u00a0Zed\u3000", "zed"},
      {"\u2028\u0085\v\fLux\u2003\u202f", "lux"},
      // Not white space: zero-width space and byte-order mark stay.
      {"\u200bAhri\ufeff", "\u200bahri\ufeff"},
      // Non-ASCII lower-casing, code point by code point.
      {"ÉLISE", "élise"},
      {"ΣΩ", "σω"},
      {"Ǆ", "ǆ"},
      // Invalid UTF-8 bytes become U+FFFD.
      {"A\xff"
       "B",
       "a\ufffdb"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseString(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace orvik::ui
