/*
 * Checks decoding and encoding of settings documents, mostly by a round trip from JSON text to a
 * document and back to canonical text. Comparing canonical text covers member order, escapes and
 * number forms in one step. Other tests look into the decoded document, where no document, an
 * empty document and a null section must stay distinct, and the last one runs a larger sample file
 * through both directions.
 */
#include "gamesettings/gamesettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/parse.h"

namespace orvik::gamesettings {
namespace {

using json::Mode;
using json::Value;

// Decodes and encodes again; "error" when decoding fails.
std::string RoundTrip(const std::string& text, Mode mode = Mode::kWholeText) {
  // The Result tells whether decoding worked, and the optional inside it tells whether there is a
  // document. Passing on *settings picks the overload for an optional, so the text null comes back
  // as "null" and not as an error.
  Result<std::optional<GameSettings>> settings = DecodeGameSettings(text, mode);
  if (!settings) return "error";
  Result<std::string> encoded = EncodeGameSettings(*settings);
  return encoded ? *encoded : "encode error";
}

TEST(GameSettingsTest, DecodeAndEncode) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  const Case cases[] = {
      {"null", "null"},
      {" null\n", "null"},
      {"{}", "{}"},
      {R"({"b":{"y":1,"x":"<"},"a":{}})", R"({"a":{},"b":{"x":"\u003c","y":1}})"},
      {R"({"S":null})", R"({"S":null})"},
      {R"({"S":{"v":[1,{"b":null,"a":true}],"w":-0.0,"e":1e-7}})",
       R"({"S":{"e":1e-7,"v":[1,{"a":true,"b":null}],"w":-0}})"},
      // A later section replaces the earlier one whole; a later setting wins.
      {R"({"S":{"a":1,"b":2},"S":{"c":3}})", R"({"S":{"c":3}})"},
      {R"({"S":{"a":1},"S":null})", R"({"S":null})"},
      {R"({"S":null,"S":{"a":1}})", R"({"S":{"a":1}})"},
      {R"({"S":{"a":1,"a":"x"}})", R"({"S":{"a":"x"}})"},
      // Names with escapes and invalid bytes.
      {"{\"\\u00e9\\ud800\":{\"k\xff\":\"\\t\"}}",
       "{\"\xc3\xa9\xef\xbf\xbd\":{\"k\xef\xbf\xbd\":\"\\t\"}}"},
      // Failures: top-level kinds, section kinds, overflow, syntax.
      {"[]", "error"},
      {"\"text\"", "error"},
      {"1", "error"},
      {"true", "error"},
      {R"({"S":1})", "error"},
      {R"({"S":"x"})", "error"},
      {R"({"S":[]})", "error"},
      {R"({"S":true})", "error"},
      {R"({"S":{"a":1e400}})", "error"},
      {R"({"S":{"a":1},"T":2,"U":{}})", "error"},
      {"", "error"},
      {"  ", "error"},
      {"{", "error"},
      {"\xef\xbb\xbf{}", "error"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundTrip(c.text), c.canonical) << c.text;
  }
}

TEST(GameSettingsTest, NoDocumentIsNotAnEmptyDocument) {
  Result<std::optional<GameSettings>> none = DecodeGameSettings("null", Mode::kStream);
  ASSERT_TRUE(none.has_value());
  // Decoding succeeded, yet the value inside is empty: null is a valid answer and not a failure.
  EXPECT_FALSE(none->has_value());
  Result<std::optional<GameSettings>> empty = DecodeGameSettings("{}", Mode::kStream);
  ASSERT_TRUE(empty.has_value());
  ASSERT_TRUE(empty->has_value());
  EXPECT_TRUE((*empty)->empty());

  EXPECT_TRUE(NewGameSettings().empty());
  EXPECT_EQ(*EncodeGameSettings(NewGameSettings()), "{}");
  EXPECT_EQ(*EncodeGameSettings(std::optional<GameSettings>()), "null");
}

TEST(GameSettingsTest, NullSectionIsKept) {
  Result<std::optional<GameSettings>> settings =
      DecodeGameSettings(R"({"Empty":null,"Full":{"k":"v"}})", Mode::kWholeText);
  ASSERT_TRUE(settings.has_value());
  // The first star opens the Result and the second the optional; the assertion above covers only
  // the first.
  const GameSettings& document = **settings;
  ASSERT_EQ(document.count("Empty"), 1u);
  // The name is in the map while its section holds no value, which differs from a name that is
  // missing.
  EXPECT_FALSE(document.at("Empty").has_value());
  EXPECT_EQ(document.at("Full")->at("k"), Value("v"));
}

// A whole text must hold one value and nothing after it. A stream is read up to the end of its
// first value, so " garbage" after null is ignored, but an object that is never closed fails there
// too.
TEST(GameSettingsTest, WholeTextAndStream) {
  const std::string two_values = R"({"S":{"a":1}} {"T":{}})";
  EXPECT_EQ(RoundTrip(two_values, Mode::kWholeText), "error");
  EXPECT_EQ(RoundTrip(two_values, Mode::kStream), R"({"S":{"a":1}})");
  EXPECT_EQ(RoundTrip("null garbage", Mode::kStream), "null");
  EXPECT_EQ(RoundTrip("{\"S\":{}", Mode::kStream), "error");
}

TEST(GameSettingsTest, EncodingDoesNotDependOnInsertionOrder) {
  GameSettings first;
  first["b"] = Section{{"2", Value(2)}, {"1", Value(1)}};
  first["a"] = std::nullopt;
  GameSettings second;
  second["a"] = std::nullopt;
  // The second document gets the same contents in another order: section "a" before "b", and
  // setting "2" added after the section is in place.
  second["b"] = Section{{"1", Value(1)}};
  (*second["b"])["2"] = Value(2);
  EXPECT_EQ(*EncodeGameSettings(first), R"({"a":null,"b":{"1":1,"2":2}})");
  EXPECT_EQ(*EncodeGameSettings(first), *EncodeGameSettings(second));

  // NaN has no JSON form, so this one setting makes the encoding of the whole document fail.
  first["b"]->emplace("nan", Value(std::nan("")));
  EXPECT_FALSE(EncodeGameSettings(first).has_value());
}

TEST(GameSettingsTest, ClientInputSettings) {
  // Binary mode hands the decoder the bytes as they are stored, without line-end translation.
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/lcu/input-settings.json", std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  Result<std::optional<GameSettings>> settings = DecodeGameSettings(content.str(), Mode::kStream);
  ASSERT_TRUE(settings.has_value()) << settings.error().message();
  ASSERT_TRUE(settings->has_value());
  const GameSettings& document = **settings;
  // The counts and values below are tied to the sample file and must change with it.
  EXPECT_EQ(document.size(), 5u);
  EXPECT_EQ(document.at("GameEvents")->size(), 196u);
  EXPECT_EQ(document.at("GameEvents")->at("evtCameraSnap"), Value("[Space]"));
  EXPECT_EQ(document.at("Quickbinds")->at("evtCastSpell1smart"), Value("1"));

  Result<std::string> encoded = EncodeGameSettings(*settings);
  ASSERT_TRUE(encoded.has_value());
  // rfind from position 0 that returns 0 is a prefix test. evntPlayerPing comes ahead of the "evt"
  // names because 'n' sorts before 't'.
  EXPECT_EQ(encoded->rfind(R"({"GameEvents":{"evntPlayerPing":"[Alt][Button 1]",)", 0), 0u);
  // Canonical text must be a fixed point: decoding and encoding it again changes nothing.
  EXPECT_EQ(RoundTrip(*encoded), *encoded);
}

}  // namespace
}  // namespace orvik::gamesettings
