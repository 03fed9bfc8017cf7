/*
 * Checks share codes end to end. RoundTrip encodes the settings in which a set differs from a
 * default, decodes the code and lays the result over the same default; the tests compare the
 * outcome as JSON text made by Json. Inputs are small literal documents, the settings document in
 * the test data and random variations of it. Other tests bound the length of codes, check the
 * message for each kind of bad code and decode the example in the README.
 */
#include "ui/share_code.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gamesettings/gamesettings.h"
#include "gamesettings/helpers.h"
#include "testutil/temp_dir.h"

namespace orvik::ui {
namespace {

using gamesettings::GameSettings;
using gamesettings::Section;
using ::testing::StartsWith;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. A bad literal fails the test, which then goes on with an empty document.
GameSettings Doc(std::string_view json) {
  auto doc = gamesettings::DecodeGameSettings(json, json::Mode::kWholeText);
  EXPECT_TRUE(doc && doc->has_value()) << json;
  return doc && doc->has_value() ? **doc : GameSettings();
}

std::string Json(const GameSettings& doc) {
  Result<std::string> json = gamesettings::EncodeGameSettings(doc);
  EXPECT_TRUE(json);
  return json ? *json : "";
}

// The real settings document in the test data.
GameSettings RealSettings() {
  return Doc(testutil::ReadFile(ORVIK_TESTDATA_DIR "/lcu/input-settings.json"));
}

// Exports `set` against `defaults` and imports the code over `defaults`.
GameSettings RoundTrip(const GameSettings& defaults, const GameSettings& set,
                       std::string* code = nullptr) {
  // Only the differences go into the code; settings that are equal in both come back from
  // `defaults` in LayOver.
  Result<std::string> encoded = EncodeShareCode(gamesettings::SettingsThatDiffer(defaults, set));
  EXPECT_TRUE(encoded);
  if (!encoded) return {};
  if (code != nullptr) *code = *encoded;
  Result<GameSettings> decoded = DecodeShareCode(*encoded);
  // The text after << is evaluated only when the expectation fails, so error() is not called on a
  // success.
  EXPECT_TRUE(decoded) << decoded.error().message();
  if (!decoded) return {};
  return LayOver(defaults, *decoded);
}

TEST(ShareCodeTest, ExportAndImport) {
  struct Case {
    const char* name;
    const char* defaults;
    const char* set;
    const char* shared;  // what the code holds
  };
  // In the second case a, c, d and e differ. The equal b is left out, and so is section S, whose
  // only setting f is equal too.
  const Case cases[] = {
      {"one setting", R"({"G":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})",
       R"({"G":{"evtCastSpell1":"[Ctrl][q]","evtCastSpell2":"[w]"}})",
       R"({"G":{"evtCastSpell1":"[Ctrl][q]"}})"},
      {"many settings in several sections",
       R"({"G":{"a":"[1]","b":"[2]","c":"[3]"},"H":{"d":true,"e":1},"S":{"f":"x"}})",
       R"({"G":{"a":"[9]","b":"[2]","c":"[8]"},"H":{"d":false,"e":1.5},"S":{"f":"x"}})",
       R"({"G":{"a":"[9]","c":"[8]"},"H":{"d":false,"e":1.5}})"},
      {"equal to the default", R"({"G":{"a":"[1]"},"H":null})", R"({"G":{"a":"[1]"},"H":null})",
       "{}"},
      {"settings and a section the default lacks", R"({"G":{"a":"[1]"},"N":null})",
       R"({"G":{"a":"[1]","new":"[n]"},"N":{"x":"[x]"},"WASD":{"Up":"[w]"}})",
       R"({"G":{"new":"[n]"},"N":{"x":"[x]"},"WASD":{"Up":"[w]"}})"},
      {"quotes, backslashes, non-ASCII text and other kinds", R"({"G":{"a":"[1]","b":"[2]"}})",
       R"({"G":{"a":"say \"hi\" \\ — ñ 中文 😀","b":["[2]",{"k":null}],"c":null}})",
       R"({"G":{"a":"say \"hi\" \\ — ñ 中文 😀","b":["[2]",{"k":null}],"c":null}})"},
      {"a kind change counts", R"({"G":{"a":"1","b":0}})", R"({"G":{"a":1,"b":-0}})",
       R"({"G":{"a":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GameSettings defaults = Doc(c.defaults);
    const GameSettings set = Doc(c.set);
    EXPECT_EQ(Json(gamesettings::SettingsThatDiffer(defaults, set)), c.shared);
    std::string code;
    const GameSettings imported = RoundTrip(defaults, set, &code);
    // The same settings with equal values (0 and -0 are equal values).
    EXPECT_EQ(Json(gamesettings::SettingsThatDiffer(imported, set)), "{}");
    // Both directions are needed: a setting found only in `imported` shows up here and not in the
    // comparison before.
    EXPECT_EQ(Json(gamesettings::SettingsThatDiffer(set, imported)), "{}");
    EXPECT_THAT(code, StartsWith("orvik1:"));
    // The search starts at 7, behind "orvik1:", because '1' and ':' are outside the alphabet.
    EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz234567", 7), std::string::npos)
        << code;
  }
  // A set equal to the default gives the bare prefix, which imports as the default.
  EXPECT_EQ(*EncodeShareCode(Doc(R"({"G":{},"H":null})")), "orvik1:");
  // The null section H has to survive: the bare prefix decodes to no sections, and LayOver starts
  // from a copy of the default.
  const GameSettings defaults = Doc(R"({"G":{"a":"[1]"},"H":null})");
  EXPECT_EQ(Json(LayOver(defaults, *DecodeShareCode("orvik1:"))), Json(defaults));
  // Letters of either case: the code as typed and as the console lower-cases it.
  std::string code = *EncodeShareCode(Doc(R"({"G":{"a":"[Ctrl][q]"}})"));
  std::string upper = code;
  // The prefix becomes "ORVIK1:" as well, so both the prefix comparison and the base32 letters are
  // tried in upper case.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  Result<GameSettings> decoded = DecodeShareCode(upper);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_EQ(Json(*decoded), R"({"G":{"a":"[Ctrl][q]"}})");
}

TEST(ShareCodeTest, NoDefaultSharesEverySetting) {
  EXPECT_EQ(
      Json(gamesettings::SettingsThatDiffer(std::nullopt, Doc(R"({"G":{"a":1},"H":null,"I":{}})"))),
      R"({"G":{"a":1}})");
  EXPECT_EQ(CountSettings(Doc(R"({"G":{"a":1,"b":2},"H":null,"I":{"c":3}})")), 3u);
}

// The sizes a chat message allows, with the longest settings of a real
// client: one changed setting in 200 characters, thirty in 2,000.
TEST(ShareCodeTest, CodesFitInAChatMessage) {
  const GameSettings real = RealSettings();
  struct Named {
    std::string section, setting;
    size_t size;
  };
  std::vector<Named> settings;
  for (const auto& [section, values] : real) {
    // Dereferences each section, so the test document must not hold a null one.
    for (const auto& [setting, value] : *values) {
      settings.push_back(
          {section, setting, Json(GameSettings{{section, Section{{setting, value}}}}).size()});
    }
  }
  // Stops at a document that is too small before the loop below indexes the first 30 entries.
  ASSERT_GE(settings.size(), 200u);
  // Longest first, so the first n entries are the n settings with the longest JSON.
  std::sort(settings.begin(), settings.end(),
            [](const Named& a, const Named& b) { return a.size > b.size; });
  for (size_t n : {1, 30}) {
    // Starts afresh from the real document, so the round with 30 settings does not build on the
    // round with one.
    GameSettings set = real;
    for (size_t i = 0; i < n; ++i) {
      (*set[settings[i].section])[settings[i].setting] = "[Ctrl][Shift][Button 5], [Alt][F12]";
    }
    std::string code;
    EXPECT_EQ(Json(RoundTrip(real, set, &code)), Json(set));
    EXPECT_LE(code.size(), n == 1 ? 200u : 2000u) << n << " settings: " << code;
    // Puts the measured length into the test report, where it can be seen even while it is within
    // the limit.
    RecordProperty(n == 1 ? "one_setting_chars" : "thirty_settings_chars",
                   std::to_string(code.size()));
  }
}

// Export against a default, import over it: the same set back, for sets and
// defaults made from the real document by changing, adding and removing
// settings.
TEST(ShareCodeTest, RoundTripOverTheRealDocument) {
  // Names and values go into separate lists, so a setting can get the value of another one and
  // with it another kind of value.
  const GameSettings real = RealSettings();
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<json::Value> values;
  for (const auto& [section, settings] : real) {
    for (const auto& [setting, value] : *settings) {
      names.emplace_back(section, setting);
      values.push_back(value);
    }
  }
  values.insert(values.end(), {json::Value(true), json::Value(false), json::Value(0.5),
                               json::Value("[\"quoted\"] ñ"), json::Value(nullptr)});
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(21);
  // The distribution includes its upper bound, hence n - 1; n must not be 0. pick(40) gives 0 to
  // 39.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    GameSettings defaults = real;
    GameSettings set = real;
    // With 0 changes the set equals the default, so the bare prefix makes the round trip too.
    const size_t changes = pick(40);
    for (size_t i = 0; i < changes; ++i) {
      const auto& [section, setting] = names[pick(names.size())];
      // No branch removes a setting from the set. LayOver can add or replace but not delete, so a
      // setting found only in the default would still be there after the import and the final
      // comparison would fail.
      switch (pick(4)) {
        case 0:  // the set holds another value
          (*set[section])[setting] = values[pick(values.size())];
          break;
        case 1:  // the default holds another value
          (*defaults[section])[setting] = values[pick(values.size())];
          break;
        case 2:  // the default lacks the setting
          // Erasing a setting that an earlier change already removed does nothing, so repeated
          // picks do no harm.
          defaults[section]->erase(setting);
          break;
        default: {  // the set has a setting that the real document lacks
          // "New" is not in the set until first picked; operator[] then makes a null section,
          // which has to be filled before use.
          std::optional<Section>& target = set[pick(2) == 0 ? section : std::string("New")];
          if (!target) target.emplace();
          (*target)[setting + "X"] = values[pick(values.size())];
        }
      }
    }
    EXPECT_EQ(Json(RoundTrip(defaults, set)), Json(set));
  }
}

TEST(ShareCodeTest, BadCodesAreRefusedSayingWhy) {
  const std::string good = *EncodeShareCode(Doc(R"({"G":{"evtCastSpell1":"[Ctrl][q]"}})"));
  std::string damaged = good;
  // Picks a letter that surely differs: 'a' becomes 'b' and anything else becomes 'a'. What the
  // decoder notices first depends on the letter hit, so the case expects only the common start of
  // the message.
  damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'a' ? 'b' : 'a';
  // About 40,000 characters, well below kMaxUnpackedSize, and so repetitive that the code stays
  // short. It therefore passes both size limits and is refused by the JSON reader.
  std::string nested = R"({"G":{"a":)" + std::string(20000, '[') + std::string(20000, ']') + "}}";
  struct Case {
    const char* name;
    std::string code;
    std::string want_prefix;
  };
  // The edits are placed to reach one check each. Index 12 is reported as character 13. Eight
  // added letters are five whole bytes, so the length stays valid and only the unread input gives
  // them away. The oversized code has 64 KB of letters, and its prefix takes it over the limit.
  // Two million equal letters pack into a short code, which passes that limit and fails while
  // unpacking.
  const Case cases[] = {
      {"empty", "", "it is not an Orvik code: it does not begin with \"orvik1:\""},
      {"no prefix", good.substr(7), "it is not an Orvik code"},
      {"another version", "orvik2:" + good.substr(7), "it is not an Orvik code"},
      {"a share link of another tool", "https://example.com/?s=abc", "it is not an Orvik code"},
      {"invalid characters", good.substr(0, 12) + "!" + good.substr(13),
       "the code does not decode: character 13 is not one of a code's (a-z, 2-7)"},
      {"a digit of base64", good.substr(0, 10) + "0" + good.substr(11),
       "the code does not decode: character 11 is not"},
      {"a blank inside", good.substr(0, 10) + " " + good.substr(10), "the code does not decode: "},
      {"cut short by one", good.substr(0, good.size() - 1), "the code does not decode: "},
      {"cut short by half", good.substr(0, good.size() / 2), "the code does not decode: "},
      {"damaged", damaged, "the code does not decode: "},
      {"more after its end", good + "aaaaaaaa",
       "the code does not decode: it goes on after its end"},
      {"oversized", "orvik1:" + std::string(64 * 1024, 'a'), "the code is longer than 64 KB"},
      {"unpacks to too much", PackShareCode(R"({"G":{"a":")" + std::string(2 << 20, 'x') + "\"}}"),
       "the code does not decode: it unpacks to more than 1048576 bytes"},
      {"not JSON", PackShareCode("CastSpell1=[q]"), "the code does not hold a settings document: "},
      {"an array", PackShareCode(R"([{"G":{}}])"), "the code does not hold a settings document: "},
      {"a text", PackShareCode(R"("G")"), "the code does not hold a settings document: "},
      {"null", PackShareCode("null"), "the code does not hold a settings document: it holds null"},
      {"a section that is no object", PackShareCode(R"({"G":"[q]"})"),
       "the code does not hold a settings document: "},
      {"two documents", PackShareCode(R"({"G":{}}{"H":{}})"),
       "the code does not hold a settings document: "},
      {"deep nesting", PackShareCode(nested), "the code does not hold a settings document: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<GameSettings> decoded = DecodeShareCode(c.code);
    ASSERT_FALSE(decoded) << Json(*decoded);
    EXPECT_THAT(decoded.error().message(), StartsWith(c.want_prefix));
  }
  // Just within the limits: a code of 64 KB is read.
  std::string big = R"({"G":{)";
  // The changing numbers keep the text from packing down to almost nothing. Fewer than 3,000
  // entries reach 50,000 characters, so i * 7919 stays below 24 million and fits an int.
  for (int i = 0; big.size() < 50000; ++i)
    big += (i ? ",\"s" : "\"s") + std::to_string(i) + "\":\"" + std::to_string(i * 7919) + "\"";
  big += "}}";
  Result<GameSettings> decoded = DecodeShareCode(PackShareCode(big));
  EXPECT_TRUE(decoded) << decoded.error().message();
}

// The example in the README is a real code.
TEST(ShareCodeTest, TheReadmeExampleDecodes) {
  const std::string readme = testutil::ReadFile(ORVIK_SOURCE_DIR "/README.md");
  const std::string marker = "> /import ahri ";
  const size_t at = readme.find(marker);
  ASSERT_NE(at, std::string::npos);
  const size_t start = at + marker.size();
  // The code runs to the end of its line. Without a line feed, npos - start is still large enough
  // to take the rest of the text.
  const std::string code = readme.substr(start, readme.find('\n', start) - start);
  Result<GameSettings> decoded = DecodeShareCode(code);
  ASSERT_TRUE(decoded) << decoded.error().message();
  // Only decoding is checked, so an encoder that packs the same settings into other bytes leaves
  // this expectation passing.
  EXPECT_EQ(Json(*decoded),
            R"({"GameEvents":{"evtCastSpell1":"[Ctrl][q]","evtCastSpell3":"[Ctrl][e]"}})");
  // The four spaces tell this place from the import line, where a single space stands before the
  // code.
  EXPECT_NE(readme.find("    " + code + "\n"), std::string::npos)
      << "the export shows the same code";
}

}  // namespace
}  // namespace orvik::ui
