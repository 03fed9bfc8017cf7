/*
 * Checks the number, string and whole-value forms of the JSON writer against exact expected text.
 * Numbers are also read back through Parse, to show that the short form loses nothing. Strings go
 * through AppendQuoted directly, while the Encode tests cover member order, scalars and very deep
 * nesting.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/parse.h"

namespace orvik::json {
namespace {

TEST(FormatNumberTest, Layout) {
  struct Case {
    double number;
    const char* text;
  };
  // The cases sit on both sides of each change of layout: 0.000001 is plain and 0.0000001 takes an
  // exponent, 1e20 is plain and 1e21 is not. The literal 9007199254740993 has no double of its own
  // and rounds to 2^53, which is the first whole number to leave the integer path.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1, "-1"},
      {100, "100"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {-0.0000001, "-1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9007199254740992"},
      {1234.5678, "1234.5678"},
      {0.000123, "0.000123"},
      {2.5e-6, "0.0000025"},
      {9.999999999999999e20, "999999999999999900000"},
  };
  for (const Case& c : cases) {
    Result<std::string> text = FormatNumber(c.number);
    ASSERT_TRUE(text.has_value()) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(FormatNumberTest, RoundTripsThroughTheReader) {
  // Includes sums and quotients that need many digits, the smallest normal and subnormal doubles,
  // and values next to the layout limits.
  const double numbers[] = {0.1 + 0.2,    1.0 / 3,     2.2250738585072014e-308,
                            4.9e-324,     1e-6,        9.999999e-7,
                            1e21 - 65536, -123.456e-78};
  for (double number : numbers) {
    Result<std::string> text = FormatNumber(number);
    ASSERT_TRUE(text.has_value());
    Result<Value> back = Parse(*text, Mode::kWholeText);
    ASSERT_TRUE(back.has_value()) << *text;
    // Exact equality is meant here: a difference in the last bit is a failure.
    EXPECT_EQ(back->as_number(), number) << *text;
  }
}

TEST(FormatNumberTest, NonFiniteFails) {
  const double numbers[] = {std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  for (double number : numbers) {
    EXPECT_FALSE(FormatNumber(number).has_value());
    // Text already in the string must survive a failed append, since AppendNumber tests the number
    // before it writes.
    std::string out = "x";
    EXPECT_FALSE(AppendNumber(&out, number).has_value());
    EXPECT_EQ(out, "x");
    // The bad number comes second, so part of the array is already written when the failure has to
    // reach Encode.
    Value::Array array{Value(1), Value(number)};
    EXPECT_FALSE(Encode(Value(array)).has_value());
  }
}

TEST(AppendQuotedTest, EscapeTable) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Raw string literals keep the expected backslashes as they stand. Where the output holds raw
  // non-ASCII or DEL bytes, an ordinary literal is used for its \x escapes.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x08\x0c\x1f", R"("\u0008\u000c\u001f")"},
      {"<a href=x>&</a>", R"("\u003ca href=x\u003e\u0026\u003c/a\u003e")"},
      {"/", R"("/")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8 \xe2\x80\xa9", R"("\u2028 \u2029")"},
      {"\xe2\x80\xa7", "\"\xe2\x80\xa7\""},  // U+2027 is left alone
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as it is
      // Invalid bytes: one \ufffd for each.
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xe2\x82"
       "A",
       R"("\ufffd\ufffdA")"},
      {"\xc0\x80", R"("\ufffd\ufffd")"},                      // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // UTF-8 encoded surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80", R"("\ufffd")"},
  };
  for (const Case& c : cases) {
    // The prefix proves that the function appends and does not replace.
    std::string out = "prefix:";
    AppendQuoted(&out, c.text);
    EXPECT_EQ(out, "prefix:" + c.quoted) << c.quoted;
  }
}

TEST(EncodeTest, CanonicalForm) {
  Value::Object object;
  object["b"] = Value(Value::Array{Value(1), Value(true), Value(nullptr), Value("x"),
                                   Value(Value::Array{}), Value(Value::Object{})});
  object["a"] = Value(false);
  object["B"] = Value(0.5);
  // Built with z before y; the expected text has y first.
  object["ab"] = Value(Value::Object{{"z", Value(1)}, {"y", Value(2)}});
  object["\xc3\xa9"] = Value("e");  // non-ASCII sorts after ASCII
  Result<std::string> text = Encode(Value(object));
  ASSERT_TRUE(text.has_value());
  // Names compare as bytes: B (0x42) comes before a (0x61), a before its extension ab, and the
  // two-byte name, starting with 0xC3, last.
  EXPECT_EQ(*text, R"({"B":0.5,"a":false,"ab":{"y":2,"z":1},"b":[1,true,null,"x",[],{}],)"
                   "\"\xc3\xa9\":\"e\"}");
}

TEST(EncodeTest, Scalars) {
  EXPECT_EQ(*Encode(Value()), "null");
  EXPECT_EQ(*Encode(Value(true)), "true");
  EXPECT_EQ(*Encode(Value("<")), R"("\u003c")");
  EXPECT_EQ(*Encode(Value(-0.0)), "-0");
  EXPECT_EQ(*Encode(Value(Value::Object{})), "{}");
}

TEST(EncodeTest, DeepNestingDoesNotRecurse) {
  // Far deeper than the reader accepts: values built in code may nest at
  // will, and encoding them must not overflow the stack.
  constexpr int kDepth = 200000;
  Value value;
  for (int i = 0; i < kDepth; ++i) {
    Value::Array array;
    array.push_back(std::move(value));
    value = Value(std::move(array));
  }
  Result<std::string> text = Encode(value);
  ASSERT_TRUE(text.has_value());
  // One opening and one closing bracket per level, plus the four letters of null.
  EXPECT_EQ(text->size(), 2 * kDepth + 4);
  // Starts two brackets before the middle, so the eight characters are two brackets, null and two
  // brackets.
  EXPECT_EQ(text->substr(kDepth - 2, 8), "[[null]]");
}

}  // namespace
}  // namespace orvik::json
