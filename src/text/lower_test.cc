#include "text/lower.h"

#include <string>

#include <gtest/gtest.h>

namespace orvik::text {
namespace {

TEST(LowerTest, LowerCasesCodePointByCodePoint) {
  struct Case {
    std::string in, replaced, kept;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Kai'Sa", "kai'sa", "kai'sa"},
      {"ÉLISE", "élise", "élise"},
      // Simple mapping only: one code point gives one, final sigma is σ,
      // İ keeps no combining dot, ß stays (folding would give "ss").
      {"ΣΩΣ", "σωσ", "σωσ"},
      {"Ǆ", "ǆ", "ǆ"},
      {"İ", "i", "i"},
      {"ß", "ß", "ß"},
      // Bytes outside valid UTF-8: a lone continuation byte, a cut
      // sequence, an overlong encoding, a surrogate.
      {"A\xff"
       "B",
       "a\ufffdb",
       "a\xff"
       "b"},
      {"A\xc3", "a\ufffd", "a\xc3"},
      {"\xc0\xaf", "\ufffd\ufffd", "\xc0\xaf"},
      {"X\xed\xa0\x80", "x\ufffd\ufffd\ufffd", "x\xed\xa0\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLower(c.in), c.replaced) << c.in;
    EXPECT_EQ(ToLower(c.in, InvalidByte::kKeep), c.kept) << c.in;
    EXPECT_EQ(LowerCodePoints(c.in), DecodeUtf8(c.replaced)) << c.in;
  }
  EXPECT_EQ(DecodeUtf8("a\xffΩ"), U"a\ufffdΩ");
}

TEST(LowerTest, TrimAndLowerTrimsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  Nunu & Willump ", "nunu & willump"},
      {"\u00a0Zed\u3000", "zed"},
      {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205fLux", "lux"},
      // Not white space: zero-width space, byte-order mark, U+180E,
      // an invalid byte.
      {"\u200bAhri\ufeff", "\u200bahri\ufeff"},
      {"\u180eA", "\u180ea"},
      {" \xff ", "\ufffd"},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimAndLower(c.in), c.want) << c.in;

  for (char32_t c : {U'\u2001', U'\u0009', U'\u000d'})
    EXPECT_TRUE(IsWhiteSpace(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'\u0008', U'\u000e', U'\u200b', U'\u1fff', U'\u200c'}) {
    EXPECT_FALSE(IsWhiteSpace(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace orvik::text
