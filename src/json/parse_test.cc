/*
 * Checks decoding from two sides: whole texts given to Parse, and a Reader driven token by token.
 * Most tests loop over a table of inputs. Valid texts are decoded and then encoded again, so one
 * expected string covers structure, member order and number values at once. Malformed texts are
 * tried for acceptance and, in a smaller table, for the exact message. In the reader tests the
 * order of calls is part of what is tested, since each call goes on from the state the one before
 * it left.
 */
#include "json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

namespace orvik::json {
namespace {

// Turns either outcome into one string, so that a table can list the result directly. A parse
// failure starts with "error: ", which StreamTakesTheFirstValue looks for; a failure to encode has
// no such prefix and so cannot pass for a parse error there.
std::string Canonical(std::string_view text, Mode mode = Mode::kWholeText) {
  Result<Value> value = Parse(text, mode);
  if (!value) return "error: " + value.error().message();
  Result<std::string> encoded = Encode(*value);
  return encoded ? *encoded : "encode error";
}

// Members come back sorted by name, whatever their order in the input. The long literals have
// digits or exponents that look out of range on their own while the whole number is not: a 1 with
// 400 zeros and e-700 is 10^(400-700), or 1e-300, and a 1 after 400 fractional zeros with e700 is
// 10^(700-401), or 1e+299.
TEST(ParseTest, Values) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  const Case cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"\t\r\nfalse\n", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"-0.0e0", "-0"},
      {"12.50", "12.5"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"-1.5e-10", "-1.5e-10"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {R"("")", R"("")"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\u0008\u000c\n\r\t")"},
      {R"("\u0041\u00e9\u20AC")", "\"A\xc3\xa9\xe2\x82\xac\""},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"[]", "[]"},
      {"[ 1 , [ 2 , { } ] ]", "[1,[2,{}]]"},
      {R"({"b":1,"a":{"d":[],"c":null}})", R"({"a":{"c":null,"d":[]},"b":1})"},
      // Later duplicate members win.
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"a":{"x":1},"b":0,"a":[true]})", R"({"a":[true],"b":0})"},
      // Underflow is no error.
      {"5e-324", "5e-324"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"0." + std::string(400, '0') + "1", "0"},
      {"1" + std::string(400, '0') + "e-700", "1e-300"},
      {"0." + std::string(400, '0') + "1e700", "1e+299"},
      {"1e-99999999999999999999", "0"},
      {"1.7976931348623158e308", "1.7976931348623157e+308"},
      {"0e99999999999999999999", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Canonical(c.text), c.canonical) << c.text;
  }
}

// One replacement character stands for one bad byte, not for one bad sequence. The truncated pair
// E2 82 gives two of them, and the three bytes ED A0 80, an encoded surrogate, give three.
TEST(ParseTest, InvalidUtf8AndLoneSurrogatesBecomeReplacementCharacters) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  struct Case {
    std::string text;
    std::string decoded;
  };
  const Case cases[] = {
      {"\"a\xff"
       "b\"",
       "a" + r + "b"},
      {"\"\xe2\x82\"", r + r},
      {"\"\xe2\x82"
       "A\"",
       r + r + "A"},
      {"\"\xc0\xaf\"", r + r},
      {"\"\xed\xa0\x80\"", r + r + r},
      {"\"\xf0\x9f\x98\"", r + r + r},
      {"\"\x80\x80\"", r + r},
      {"\"\xe9t\xe9\"", r + "t" + r},
      {R"("\ud800")", r},
      {R"("\udc00")", r},
      {R"("\ud800x")", r + "x"},
      {R"("\ud800\u0041")", r + "A"},
      {R"("\ud800\ud800\udc00")", r + "\xf0\x90\x80\x80"},
      {R"("\udc00\ud800")", r + r},
      {R"("\ud800\n")", r + "\n"},
      // After an escape the rest of the string is copied: invalid bytes there
      // are replaced as well.
      {"\"\\n\xff\"", "\n" + r},
      // Valid U+FFFD and non-characters are kept.
      {"\"\xef\xbf\xbd\xef\xbf\xbf\"", r + "\xef\xbf\xbf"},
  };
  for (const Case& c : cases) {
    Result<Value> value = Parse(c.text, Mode::kWholeText);
    // Stops the test on failure, because the next line reads through the result.
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_EQ(value->as_string(), c.decoded) << c.text;
  }
  // Names are strings too.
  Result<Value> object = Parse("{\"k\xff\":1}", Mode::kWholeText);
  ASSERT_TRUE(object.has_value());
  // The member is found under the repaired name, so replacement happens before the name is stored.
  EXPECT_NE(object->Find("k" + r), nullptr);
}

// Runs each text in both modes. Most fail in both; the few that begin with a complete value pass
// as a stream.
TEST(ParseTest, SyntaxErrors) {
  // The two texts holding a zero byte are built with an explicit length, since construction from a
  // plain C string would stop at that byte.
  const std::string cases[] = {
      "",
      " ",
      "\xef\xbb\xbf{}",  // byte-order mark
      "nul",
      "nulls",
      "True",
      "[1,]",
      "[1 2]",
      "[,1]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{a:1}",
      "{\"a\":1,}",
      "{'a':1}",
      "[1}",
      "{\"a\":1]",
      "]",
      "01",
      "-",
      "+1",
      ".5",
      "1.",
      "1.e5",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "Infinity",
      "\"abc",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12g4\"",
      "\"tab\there\"",
      "\"\\\"",
      "[\"a\" \"b\"]",
      "{\"a\":1 \"b\":2}",
      "[1]]",
      "{}x",
      "1 2",
      "/* */ 1",
      std::string("\0", 1),
      std::string("[\0]", 3),
      "[\xff]",
  };
  for (const std::string& text : cases) {
    for (Mode mode : {Mode::kWholeText, Mode::kStream}) {
      Result<Value> value = Parse(text, mode);
      // A stream ends with its first value and what follows is not looked at. "01" and "0x10" both
      // yield 0, because a leading zero ends the integer part; "nulls" yields null. "[1 2]" is not
      // in this list, as its fault lies inside the value.
      bool stream_takes_prefix =
          mode == Mode::kStream && (text == "nulls" || text == "01" || text == "0x10" ||
                                    text == "[1]]" || text == "{}x" || text == "1 2");
      EXPECT_EQ(value.has_value(), stream_takes_prefix)
          << (mode == Mode::kStream ? "stream: " : "whole: ") << text;
    }
  }
}

// Offsets count bytes from zero and point at the byte that could not be accepted: in "[1 x]" the x
// is at 3. Running out of input has a message without an offset.
TEST(ParseTest, ErrorMessages) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"[1,", "unexpected end of JSON input"},
      {"\xef\xbb\xbf", "invalid character '\\xef' looking for beginning of value at offset 0"},
      {"[1 x]", "invalid character 'x' after array element at offset 3"},
      {"{} {}", "invalid character '{' after top-level value at offset 3"},
      {"{\"a\"}", "invalid character '}' after object key at offset 4"},
      {"1e999", "number 1e999 is out of range for a double"},
  };
  for (const Case& c : cases) {
    Result<Value> value = Parse(c.text, Mode::kWholeText);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().message(), c.message);
  }
}

// The third case is the closest one: 1.7976931348623159e308 rounds past the largest double, while
// the same number ending in 8 rounds down to it and is accepted in the Values test. Nested cases
// show that the error surfaces from any depth.
TEST(ParseTest, NumberTooLargeIsAnError) {
  const std::string cases[] = {"1e309",
                               "-1e309",
                               "1.7976931348623159e308",
                               "[1, 1e99999999999999999999]",
                               "{\"a\":{\"b\":123e400}}",
                               "0." + std::string(400, '0') + "1e800",
                               "100000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000"};
  for (const std::string& text : cases) {
    EXPECT_FALSE(Parse(text, Mode::kWholeText).has_value()) << text;
  }
}

// The range error of 1e999 is deferred and reading goes on, so the x at offset 8 is still reached.
// The syntax error is then the one reported, although it was met later.
TEST(ParseTest, SyntaxErrorAfterOverflowWins) {
  Result<Value> value = Parse("[1e999, x]", Mode::kWholeText);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message(),
            "invalid character 'x' looking for beginning of value at offset 8");
}

// Each text holds something after its first value, so the same table serves twice: the stream
// yields that value and whole-text mode must refuse the text.
TEST(ParseTest, StreamTakesTheFirstValue) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  const Case cases[] = {
      {R"({"a":1} {"b":2})", R"({"a":1})"},
      {R"({"a":1}garbage that is not JSON)", R"({"a":1})"},
      {"[1,2]\n[3]", "[1,2]"},
      {"  true,", "true"},
      {"12abc", "12"},
      {"0123", "0"},
      {"\"s\"\"t\"", R"("s")"},
      {"null\xff\xfe", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Canonical(c.text, Mode::kStream), c.canonical) << c.text;
    // Searching backwards from position 0 can match at the very start alone, so a result of 0
    // means that the string begins with the prefix.
    EXPECT_EQ(Canonical(c.text, Mode::kWholeText).rfind("error: ", 0), 0u) << c.text;
  }
  // Ending before the value or inside it is an error in a stream too.
  for (const char* text : {"", " \n\t", "{\"a\":1", "[1,2", "\"abc", "tru", "-"}) {
    EXPECT_FALSE(Parse(text, Mode::kStream).has_value()) << text;
  }
}

// Pins both sides of the limit: kMaxDepth brackets are accepted and one more is not. The refused
// bracket is number 10001, hence offset 10000 in the message.
TEST(ParseTest, NestingLimit) {
  auto nested = [](int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
  };
  EXPECT_TRUE(Parse(nested(kMaxDepth), Mode::kWholeText).has_value());
  Result<Value> too_deep = Parse(nested(kMaxDepth + 1), Mode::kWholeText);
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message(), "exceeded max depth of 10000 at offset 10000");

  std::string objects;
  // The loop bound is inclusive, so this opens kMaxDepth + 1 objects, each as the value of the one
  // around it.
  for (int i = 0; i <= kMaxDepth; ++i) objects += "{\"a\":";
  EXPECT_FALSE(Parse(objects, Mode::kStream).has_value());
  // An unclosed deep prefix is rejected without reading far past the limit.
  EXPECT_FALSE(Parse(std::string(1000000, '['), Mode::kWholeText).has_value());
}

// Walks one object through Next, with a nested value skipped in the middle.
TEST(ReaderTest, TokensAndSkipping) {
  Reader reader(R"({"skip":[1,{"x":[]}],"keep":"v"})", Mode::kWholeText);
  EXPECT_EQ(reader.Next(), Token::kBeginObject);
  EXPECT_EQ(reader.Next(), Token::kName);
  EXPECT_EQ(reader.text(), "skip");
  // The token is kept because SkipValue must be told which token the value started with.
  Token first = reader.Next();
  EXPECT_EQ(first, Token::kBeginArray);
  EXPECT_TRUE(reader.SkipValue(first));
  // Depth 1 means that the skipped array and everything in it are closed and the outer object
  // alone is still open.
  EXPECT_EQ(reader.depth(), 1);
  EXPECT_EQ(reader.Next(), Token::kName);
  EXPECT_EQ(reader.text(), "keep");
  EXPECT_EQ(reader.Next(), Token::kString);
  EXPECT_EQ(reader.text(), "v");
  EXPECT_EQ(reader.Next(), Token::kEndObject);
  EXPECT_EQ(reader.Next(), Token::kEnd);
  // The end is repeated on further calls; it is not an error to ask again.
  EXPECT_EQ(reader.Next(), Token::kEnd);
  EXPECT_TRUE(reader.Finish().has_value());
}

// A member's value passed over by its brackets and strings: its text is
// handed out whole, and the reader goes on after it as after any value.
TEST(ReaderTest, PassOverMemberValueHandsOutTheValuesText) {
  // The strings hold brackets, escaped quotes and a doubled backslash before the closing quote,
  // each of which would end the value at the wrong place if strings were not passed over as units.
  for (const std::string_view value : {
           R"({"x":"}\"]","y":[1,{"z":"\\"}],"w":{}})",
           R"("a\"b{[")",
           "-12.5e3",
           "true",
           "null",
           "[]",
           R"(["Nunu & Willump","Kai'Sa",{"\u00e9":"\u2028"}])",
       }) {
    SCOPED_TRACE(value);
    // The space is put on both sides of the value, and the span must contain neither.
    for (const char* space : {"", " \n "}) {
      // The text gets a variable of its own because the reader keeps pointers into its input,
      // which must outlive it.
      const std::string text =
          std::string(R"({"skip":)") + space + std::string(value) + space + R"(,"keep":"v"})";
      Reader reader(text, Mode::kWholeText);
      ASSERT_EQ(reader.Next(), Token::kBeginObject);
      ASSERT_EQ(reader.Next(), Token::kName);
      std::string_view span;
      ASSERT_TRUE(reader.PassOverMemberValue(&span));
      EXPECT_EQ(span, value);
      EXPECT_EQ(reader.Next(), Token::kName);
      EXPECT_EQ(reader.text(), "keep");
      EXPECT_EQ(reader.Next(), Token::kString);
      EXPECT_EQ(reader.Next(), Token::kEndObject);
      EXPECT_TRUE(reader.Finish().has_value());
    }
  }
  // The value last in its object, and the object's end right after it.
  Reader last(R"({"a":1,"b":7})", Mode::kWholeText);
  // These four calls read the opening brace, the name "a", its value 1 and the name "b", which
  // leaves the reader right before the 7.
  last.Next();
  last.Next();
  last.Next();
  last.Next();
  std::string_view span;
  ASSERT_TRUE(last.PassOverMemberValue(&span));
  EXPECT_EQ(span, "7");
  // The brace ended the scalar but was not consumed, so it is still there to be read as a token.
  EXPECT_EQ(last.Next(), Token::kEndObject);

  // No value, or the input ending inside it: syntax errors that stop the
  // reader. Where no member's value comes next: one too.
  for (const char* text :
       {R"({"a":})", R"({"a":)", R"({"a":{"b":[1,2})", R"({"a":"open)", R"({"a":"esc\)"}) {
    SCOPED_TRACE(text);
    Reader reader(text, Mode::kWholeText);
    ASSERT_EQ(reader.Next(), Token::kBeginObject);
    ASSERT_EQ(reader.Next(), Token::kName);
    EXPECT_FALSE(reader.PassOverMemberValue(&span));
    // The failure sticks: the reader does not go on after a value it could not pass over.
    EXPECT_EQ(reader.Next(), Token::kError);
  }
  // Inside an array no member name has been read, so the call is refused even though a value does
  // come next.
  Reader array("[1,2]", Mode::kWholeText);
  array.Next();
  EXPECT_FALSE(array.PassOverMemberValue(&span));
  EXPECT_EQ(array.Next(), Token::kError);
}

// Whether a number counts as an integer depends on its spelling, not its value: "1.0" and "1e2" do
// not. Just past either end of the int64 range it still counts as one, but there is no int64 to
// return.
TEST(ReaderTest, Numbers) {
  struct Case {
    const char* literal;
    bool is_integer;
    std::optional<int64_t> int64;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"42", true, 42},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", true, std::nullopt},
      {"-9223372036854775809", true, std::nullopt},
      {"1.0", false, std::nullopt},
      {"1e2", false, std::nullopt},
      {"345.0", false, std::nullopt},
  };
  for (const Case& c : cases) {
    Reader reader(c.literal, Mode::kWholeText);
    ASSERT_EQ(reader.Next(), Token::kNumber) << c.literal;
    EXPECT_EQ(reader.text(), c.literal);
    EXPECT_EQ(reader.number_is_integer(), c.is_integer) << c.literal;
    EXPECT_EQ(reader.NumberAsInt64(), c.int64) << c.literal;
  }
}

}  // namespace
}  // namespace orvik::json
