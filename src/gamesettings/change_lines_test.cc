/*
 * Checks the report text from single values up to whole reports. The report tests decode two JSON
 * documents, let GetChanges find the marks and pass the same two documents to FormatChangeLines,
 * so they cover the change detection and the formatting together. Expected texts are exact,
 * including the order of lines.
 */
#include "gamesettings/change_lines.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace orvik::gamesettings {
namespace {

// A failed decode is recorded as a test failure and yields no document, so the calling test runs
// on.
std::optional<GameSettings> LinesDoc(const std::string& json) {
  auto d = DecodeGameSettings(json, json::Mode::kWholeText);
  EXPECT_TRUE(d.has_value()) << json;
  return d ? *d : std::nullopt;
}

TEST(ChangeLinesTest, PlainValues) {
  struct Case {
    json::Value value;
    std::string want;
  };
  const Case cases[] = {
      {json::Value("[Ctrl][q]"), "[Ctrl][q]"},
      {json::Value(""), ""},
      {json::Value("null"), "null"},  // the text, not a null
      {json::Value(1), "1"},
      {json::Value(0.5), "0.5"},
      {json::Value(100), "100"},
      {json::Value(1e21), "1e+21"},
      {json::Value(-0.0), "-0"},
      {json::Value(true), "true"},
      {json::Value(false), "false"},
      {json::Value(), "<nil>"},
      {json::Value(json::Value::Array{1, "a<b", json::Value()}), "[1,\"a\\u003cb\",null]"},
      {json::Value(json::Value::Object{{"b", 2}, {"a", json::Value::Array{}}}),
       "{\"a\":[],\"b\":2}"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainValue(&c.value), c.want) << c.want;
  // An absent value reads the same as the JSON null in the table.
  EXPECT_EQ(PlainValue(nullptr), "<nil>");
}

TEST(ChangeLinesTest, DisplayNameCutsEvtOnce) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"evtCastSpell1", "CastSpell1"},    {"evt", ""},      {"evtevtX", "evtX"},
      {"EvtCastSpell1", "EvtCastSpell1"}, {"EVTx", "EVTx"}, {"ev", "ev"},
      {"CameraLock", "CameraLock"},
  };
  for (const Case& c : cases) EXPECT_EQ(DisplayName(c.in), c.want) << c.in;
}

// evtSame and evtNulled are equal on both sides and give no line. The setting named just "evt"
// sorts before "evtCastSpell1" and has an empty display name, hence the first line ": <nil> ->
// [e]". Evtx keeps its name because the prefix match is case-sensitive.
TEST(ChangeLinesTest, LinesShowBothSidesWithNilForAbsentOrNull) {
  auto old_doc = LinesDoc(R"({
    "GameEvents": {"evtCastSpell1": "[q]", "evtGone": "[g]", "evtNulled": null, "evtSame": "[s]"},
    "HUDEvents": {"ShowFPS": false, "Scale": 1},
    "Nulled": null
  })");
  auto new_doc = LinesDoc(R"({
    "GameEvents": {"evtCastSpell1": "[Ctrl][q]", "evtNulled": null, "evtSame": "[s]", "evt": "[e]"},
    "HUDEvents": {"ShowFPS": true, "Scale": 0.5},
    "Nulled": {"Evtx": [1, 2]},
    "Quickbinds": {"evtNew": "[x]"}
  })");
  const std::string got = FormatChangeLines(GetChanges(old_doc, new_doc), old_doc, new_doc);
  EXPECT_EQ(got,
            ": <nil> -> [e]\n"
            "CastSpell1: [q] -> [Ctrl][q]\n"
            "Gone: [g] -> <nil>\n"
            "Scale: 1 -> 0.5\n"
            "ShowFPS: false -> true\n"
            "Evtx: <nil> -> [1,2]\n"
            "New: <nil> -> [x]\n");
}

TEST(ChangeLinesTest, AbsentDocumentsAndEmptyChangeSets) {
  auto doc = LinesDoc(R"({"GameEvents": {"evtA": "[a]"}})");
  EXPECT_EQ(FormatChangeLines(GetChanges(std::nullopt, doc), std::nullopt, doc),
            "A: <nil> -> [a]\n");
  EXPECT_EQ(FormatChangeLines(GetChanges(doc, std::nullopt), doc, std::nullopt),
            "A: [a] -> <nil>\n");
  // A document compared with itself has no marks, so the report is empty text.
  EXPECT_EQ(FormatChangeLines(GetChanges(doc, doc), doc, doc), "");
}

// A client's answer cannot drive the terminal through the report: control
// characters in names and values are escaped, other text is kept.
TEST(ChangeLinesTest, ControlCharactersInNamesAndValuesAreEscaped) {
  auto old_doc = LinesDoc(R"({"A": {"evtKey\u001b[2J": "[q]", "Bell": "\u0007[\\]\u009b"}})");
  auto new_doc = LinesDoc(R"({"A": {"evtKey\u001b[2J": "\u001b]0;owned\u0007", "Bell": "\n[é]"}})");
  EXPECT_EQ(FormatChangeLines(GetChanges(old_doc, new_doc), old_doc, new_doc),
            "Bell: \\x07[\\]\\u009b -> \\n[é]\n"
            "Key\\x1b[2J: [q] -> \\x1b]0;owned\\x07\n");
}

}  // namespace
}  // namespace orvik::gamesettings
