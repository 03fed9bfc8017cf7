#include "json/fold.h"

#include <gtest/gtest.h>

namespace orvik::json {
namespace {

TEST(EqualFoldTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"internalName", "internalName", true},
      {"internalName", "InternalName", true},
      {"internalName", "INTERNALNAME", true},
      {"internalName", "internalNam", false},
      {"internalName", "internal_name", false},
      {"a", "b", false},
      {"@", "`", false},  // differ by 0x20 but are not letters
      {"[", "{", false},
      {"k", "\xe2\x84\xaa", true},  // Kelvin sign
      {"K", "\xe2\x84\xaa", true},
      {"s", "\xc5\xbf", true},                           // long s
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", true},  // été / ÉTÉ
      {"\xcf\x83", "\xce\xa3", true},                    // σ Σ
      {"\xcf\x82", "\xcf\x83", true},                    // ς σ
      {"\xc3\x9f", "\xe1\xba\x9e", true},                // ß ẞ
      {"\xc3\x9f", "ss", false},
      {"i", "\xc4\xb0", false},        // i, dotted capital I
      {"I", "\xc4\xb1", false},        // I, dotless i
      {"\xc7\x85", "\xc7\x86", true},  // titlecase Dž, dž
      {"\xc7\x84", "\xc7\x85", true},  // DŽ, Dž
      {"\xff", "\xef\xbf\xbd", true},  // an invalid byte reads as U+FFFD
      {"a\xff", "A\xfe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace orvik::json
