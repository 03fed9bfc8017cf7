/*
 * Decodes JSON text into C++ structs and checks what arrives, with the strict DecodeRecord and
 * with DecodeRecordLenient. Each fixture struct has a RecordTraits specialization whose table ties
 * JSON keys to members, and nested structs are reached through tables of their own. In strict
 * decoding a value of the wrong kind fails the call and the target keeps what it held; lenient
 * decoding leaves such a value at zero and still fails on syntax errors. Mode::kStream reads one
 * value and tolerates what follows, while Mode::kWholeText refuses trailing content.
 */
#include "json/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/writer.h"

namespace orvik::json::fixtures {

struct Empty {};

struct Inner {
  int64_t Count = 0;
  std::string Label;
  bool operator==(const Inner&) const = default;
};

// The fixtures have external linkage, so another source linked into the same program must not
// define a different struct under the same qualified name.
struct Record {
  int64_t ID = 0;
  double Ratio = 0;
  bool Flag = false;
  std::string Name;
  Inner Nested;
  Empty Nothing;
  std::vector<std::string> Tags;
  std::vector<Inner> Items;
  std::map<std::string, int64_t> Counts;
  Value Extra;
  std::optional<int64_t> Maybe;
};

// Two keys that differ only in case, and a key with a capital first letter.
struct Folding {
  std::string Lower;
  std::string Upper;
  std::string Regalia;
  std::string Skin;
};

}  // namespace orvik::json::fixtures

namespace orvik::json {

using fixtures::Empty;
using fixtures::Folding;
using fixtures::Inner;
using fixtures::Record;

// With no fields in the table every member counts as unknown, so any well-formed object decodes,
// such as {"a": 1, "b": [2]}, while an array or a number in its place is still a mismatch.
template <>
struct RecordTraits<Empty> {
  static const FieldTable<Empty>& Fields() {
    // A function-local static is built on the first call and lives until the program ends, so the
    // returned reference stays valid and later calls share one table.
    static const FieldTable<Empty> table{};
    return table;
  }
};

template <>
struct RecordTraits<Inner> {
  static const FieldTable<Inner>& Fields() {
    static const FieldTable<Inner> table{
        Field("count", &Inner::Count),
        Field("label", &Inner::Label),
    };
    return table;
  }
};

template <>
struct RecordTraits<Record> {
  static const FieldTable<Record>& Fields() {
    static const FieldTable<Record> table{
        Field("id", &Record::ID),         Field("ratio", &Record::Ratio),
        Field("flag", &Record::Flag),     Field("name", &Record::Name),
        Field("nested", &Record::Nested), Field("nothing", &Record::Nothing),
        Field("tags", &Record::Tags),     Field("items", &Record::Items),
        Field("counts", &Record::Counts), Field("extra", &Record::Extra),
        Field("maybe", &Record::Maybe),
    };
    return table;
  }
};

template <>
struct RecordTraits<Folding> {
  static const FieldTable<Folding>& Fields() {
    // Order matters here: when a key matches no field exactly, the first one that matches
    // regardless of case takes it. With "AB" listed first, the key "Ab" would land in Upper
    // instead of Lower.
    static const FieldTable<Folding> table{
        Field("ab", &Folding::Lower),
        Field("AB", &Folding::Upper),
        Field("Regalia", &Folding::Regalia),
        Field("skin", &Folding::Skin),
    };
    return table;
  }
};

namespace {

constexpr char kFull[] = R"({
  "id": -9223372036854775808, "ratio": 0.25, "flag": true, "name": "n\u00e9",
  "nested": {"count": 3, "label": "x", "unknown": [1, {"deep": null}]},
  "nothing": {"a": 1, "b": [2]},
  "tags": ["a", "b"],
  "items": [{"count": 1}, {"label": "two"}],
  "counts": {"x": 1, "y": -2},
  "extra": {"any": [1, "two", null, false]},
  "maybe": 7,
  "ignored": {"whatever": [1, 2, 3]}
})";

TEST(DecodeRecordTest, AllMemberKinds) {
  Record r;
  ASSERT_TRUE(DecodeRecord(kFull, Mode::kStream, &r).has_value());
  EXPECT_EQ(r.ID, INT64_MIN);
  EXPECT_EQ(r.Ratio, 0.25);
  EXPECT_TRUE(r.Flag);
  EXPECT_EQ(r.Name, "n\xc3\xa9");
  EXPECT_EQ(r.Nested, (Inner{3, "x"}));
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.Items, (std::vector<Inner>{{1, ""}, {0, "two"}}));
  EXPECT_EQ(r.Counts, (std::map<std::string, int64_t>{{"x", 1}, {"y", -2}}));
  EXPECT_EQ(r.Extra, *Parse(R"({"any":[1,"two",null,false]})", Mode::kWholeText));
  EXPECT_EQ(r.Maybe, 7);
}

// Decodes `json` strictly into a record whose fields all hold sentinels, and
// returns whether it succeeded; on failure the sentinels must be untouched.
bool DecodesStrictly(const std::string& json, Record* out) {
  // Whatever *out held before is overwritten. The sentinels differ from the defaults, so both a
  // partial write and a reset to defaults show up after a failed decode.
  Record sentinel;
  sentinel.ID = 99;
  sentinel.Name = "sentinel";
  sentinel.Tags = {"t"};
  *out = sentinel;
  Status status = DecodeRecord(json, Mode::kStream, out);
  if (!status) {
    EXPECT_EQ(out->ID, 99) << json;
    EXPECT_EQ(out->Name, "sentinel") << json;
    EXPECT_EQ(out->Tags, sentinel.Tags) << json;
  }
  return status.has_value();
}

TEST(DecodeRecordTest, WhatEachFieldTakes) {
  struct Case {
    std::string json;
    bool ok;
  };
  // Integer fields go by how the number is written: 1.0 and 1e2 are refused although both are
  // whole. The range ends at 9223372036854775807, and one more fails. For doubles, underflow such
  // as 1e-400 is accepted but overflow such as 1e309 is not. Text, numbers and booleans are not
  // converted into one another.
  const Case cases[] = {
      {R"({"id": 12})", true},
      {R"({"id": -0})", true},
      {R"({"id": 9223372036854775807})", true},
      {R"({"id": 9223372036854775808})", false},
      {R"({"id": 1.0})", false},
      {R"({"id": 1.5})", false},
      {R"({"id": 1e2})", false},
      {R"({"id": "12"})", false},
      {R"({"id": true})", false},
      {R"({"id": [1]})", false},
      {R"({"ratio": 1e308})", true},
      {R"({"ratio": 5e-324})", true},
      {R"({"ratio": 1e-400})", true},
      {R"({"ratio": 1e309})", false},
      {R"({"ratio": "0.5"})", false},
      {R"({"flag": false})", true},
      {R"({"flag": 0})", false},
      {R"({"flag": "true"})", false},
      {R"({"name": 5})", false},
      {R"({"name": {}})", false},
      {R"({"nested": []})", false},
      {R"({"nested": "x"})", false},
      {R"({"nested": {"count": "1"}})", false},
      {R"({"nothing": {"anything": "goes"}})", true},
      {R"({"nothing": []})", false},
      {R"({"nothing": 1})", false},
      {R"({"tags": "a"})", false},
      {R"({"tags": [1]})", false},
      {R"({"tags": ["a", null]})", true},
      {R"({"tags": {}})", false},
      {R"({"items": [{"count": 1.5}]})", false},
      {R"({"counts": {"a": "b"}})", false},
      {R"({"counts": []})", false},
      {R"({"extra": 1e999})", false},
      {R"({"extra": [[[{"x": "y"}]]]})", true},
      {R"({"maybe": "x"})", false},
      {R"({"unknown": 1e999})", true},  // skipped members are not converted
      {R"({"unknown": "x", "id": 1})", true},
      {R"([])", false},
      {R"("text")", false},
      {R"(1)", false},
      {R"(null)", true},
  };
  for (const Case& c : cases) {
    Record r;
    EXPECT_EQ(DecodesStrictly(c.json, &r), c.ok) << c.json;
  }
}

// One record goes through four decodes in a row, and later expectations depend on what the earlier
// ones left behind.
TEST(DecodeRecordTest, NullAndMissingKeepInitialValues) {
  Record r;
  r.ID = 5;
  r.Name = "kept";
  r.Nested.Count = 2;
  r.Tags = {"old"};
  r.Extra = Value(1);
  r.Maybe = 3;
  ASSERT_TRUE(
      DecodeRecord(R"({"id": null, "name": null, "nested": null})", Mode::kStream, &r).has_value());
  EXPECT_EQ(r.ID, 5);
  EXPECT_EQ(r.Name, "kept");
  EXPECT_EQ(r.Nested.Count, 2);
  EXPECT_EQ(r.Tags, std::vector<std::string>{"old"});

  // A null body leaves every field as it was.
  ASSERT_TRUE(DecodeRecord("null", Mode::kStream, &r).has_value());
  EXPECT_EQ(r.ID, 5);

  // Null empties lists, maps and generic values and resets optionals.
  ASSERT_TRUE(DecodeRecord(R"({"tags": null, "extra": null, "maybe": null})", Mode::kStream, &r)
                  .has_value());
  EXPECT_TRUE(r.Tags.empty());
  EXPECT_TRUE(r.Extra.is_null());
  EXPECT_FALSE(r.Maybe.has_value());

  // A list element that is null is the element's initial value.
  ASSERT_TRUE(
      DecodeRecord(R"({"tags": ["a", null], "items": [null]})", Mode::kStream, &r).has_value());
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(r.Items, std::vector<Inner>{Inner{}});
}

// Unknown keys are not errors, so an error body decodes successfully into a record of defaults.
// The returned status alone therefore cannot tell such a reply from a real one.
TEST(DecodeRecordTest, ErrorBodyWithNoKnownKeysGivesEmptyRecord) {
  Record r;
  ASSERT_TRUE(
      DecodeRecord(
          R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No active delegate"})",
          Mode::kStream, &r)
          .has_value());
  EXPECT_EQ(r.ID, 0);
  EXPECT_EQ(r.Name, "");
}

TEST(DecodeRecordTest, KeyMatching) {
  struct Case {
    std::string json;
    Folding want;
  };
  // An exact match beats one that ignores case, so "ab" and "AB" each reach their own field.
  // Spaces count: "Regalia " matches nothing and is skipped.
  const Case cases[] = {
      {R"({"ab":"1"})", {"1", "", "", ""}},
      {R"({"AB":"1"})", {"", "1", "", ""}},
      // No exact match: the first field in table order wins.
      {R"({"Ab":"1"})", {"1", "", "", ""}},
      {R"({"aB":"1"})", {"1", "", "", ""}},
      {R"({"regalia":"r"})", {"", "", "r", ""}},
      {R"({"REGALIA":"r"})", {"", "", "r", ""}},
      {R"({"Regalia ":"r"})", {"", "", "", ""}},
      {R"({"SKIN":"s"})", {"", "", "", "s"}},
      // U+017F LONG S folds with s, U+212A KELVIN SIGN with k.
      {"{\"\xc5\xbfkin\":\"long\"}", {"", "", "", "long"}},
      {R"({"s\u212Ain":"kelvin"})", {"", "", "", "kelvin"}},
      // Dotted capital I does not fold with i.
      {R"({"sk\u0130n":"x"})", {"", "", "", ""}},
      // Escapes are resolved before matching.
      {R"({"\u0061\u0062":"e"})", {"e", "", "", ""}},
  };
  for (const Case& c : cases) {
    Folding f;
    ASSERT_TRUE(DecodeRecord(c.json, Mode::kWholeText, &f).has_value()) << c.json;
    // All four members are compared, so a value stored in the wrong field is caught as well as one
    // that is lost.
    EXPECT_EQ(f.Lower, c.want.Lower) << c.json;
    EXPECT_EQ(f.Upper, c.want.Upper) << c.json;
    EXPECT_EQ(f.Regalia, c.want.Regalia) << c.json;
    EXPECT_EQ(f.Skin, c.want.Skin) << c.json;
  }
}

TEST(DecodeRecordTest, LaterDuplicateDecodesOverEarlier) {
  Record r;
  ASSERT_TRUE(DecodeRecord(
                  R"({"id":1,"id":2,"Name":"a","name":"b","NAME":"c",
                      "nested":{"count":1,"label":"x"},"nested":{"count":2},
                      "tags":["a","b"],"tags":["c"],
                      "counts":{"a":1},"counts":{"b":2},
                      "extra":{"a":1},"extra":[2],
                      "id":null})",
                  Mode::kWholeText, &r)
                  .has_value());
  // The third "id" is null, and null leaves an integer as it is, so the 2 from the second one
  // stays.
  EXPECT_EQ(r.ID, 2);
  EXPECT_EQ(r.Name, "c");
  EXPECT_EQ(r.Nested, (Inner{2, "x"}));  // decoded into: label stays
  // A repeated list starts over instead of appending.
  EXPECT_EQ(r.Tags, std::vector<std::string>{"c"});
  // A repeated map is merged by key: b joins the a already there.
  EXPECT_EQ(r.Counts, (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}));
  // A generic value is replaced whole, even by another kind, here an object by an array.
  EXPECT_EQ(r.Extra, Value(Value::Array{Value(2)}));
}

TEST(DecodeRecordTest, SyntaxErrorWinsOverEarlierMismatch) {
  Record r;
  Status status = DecodeRecord(R"({"id":"x","name":"ok",})", Mode::kStream, &r);
  ASSERT_FALSE(status.has_value());
  // Offsets count bytes from 0, and 22 is the closing brace after the trailing comma. The mismatch
  // on "id" comes earlier in the text but is not the one reported.
  EXPECT_EQ(status.error().message(),
            "invalid character '}' looking for beginning of object key string "
            "at offset 22");

  status = DecodeRecord(R"({"name":1,"id":"x"} trailing)", Mode::kStream, &r);
  ASSERT_FALSE(status.has_value());
  // Of two mismatches the first in the text is reported. Offset 9 is just past the value, as the 1
  // sits at byte 8. The trailing text is no syntax error in stream mode, so it does not replace
  // this message.
  EXPECT_EQ(status.error().message(), "cannot decode number into text field \"name\" (offset 9)");

  status = DecodeRecord(R"({"id":1.5})", Mode::kStream, &r);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(),
            "cannot decode number 1.5 into integer field \"id\" (offset 9)");
}

TEST(DecodeRecordTest, StreamAndWholeText) {
  Record r;
  EXPECT_TRUE(DecodeRecord(R"({"id":1} {"id":2})", Mode::kStream, &r).has_value());
  EXPECT_EQ(r.ID, 1);
  // The first object is well formed, yet its 3 must not be stored, because the text as a whole is
  // refused.
  EXPECT_FALSE(DecodeRecord(R"({"id":3} {"id":2})", Mode::kWholeText, &r).has_value());
  EXPECT_EQ(r.ID, 1);
  // Stream mode still needs one complete value: empty, blank and cut-off texts fail, and the
  // readable 4 does not reach the record.
  for (const char* body : {"", "   ", "{\"id\":4", "{\"id\":4,"}) {
    EXPECT_FALSE(DecodeRecord(body, Mode::kStream, &r).has_value()) << body;
    EXPECT_EQ(r.ID, 1);
  }
}

TEST(DecodeRecordTest, OtherTopLevelTypes) {
  // A list of texts where null gives empty text, as the version list needs.
  std::vector<std::string> versions = {"stale"};
  ASSERT_TRUE(
      DecodeRecord(R"(["15.2.1", null, "lolpatch_3.7"])", Mode::kStream, &versions).has_value());
  EXPECT_EQ(versions, (std::vector<std::string>{"15.2.1", "", "lolpatch_3.7"}));
  EXPECT_FALSE(DecodeRecord(R"(["1", 2])", Mode::kStream, &versions).has_value());
  EXPECT_FALSE(DecodeRecord(R"({"a":"1"})", Mode::kStream, &versions).has_value());

  // With Value as the mapped type, members of different shapes, here an object and an array, can
  // sit side by side.
  std::map<std::string, Value> data;
  ASSERT_TRUE(
      DecodeRecord(R"({"Aatrox":{"key":"266"},"Ahri":[1]})", Mode::kStream, &data).has_value());
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data["Aatrox"].Find("key")->as_string(), "266");
}

TEST(DecodeRecordLenientTest, MismatchesLeaveZeroAndTheRestDecodes) {
  Record r;
  ASSERT_TRUE(DecodeRecordLenient(
                  R"({"id":0.65,"ratio":"x","flag":true,"name":"n",
                      "tags":["a",1,"c"],"items":[{"count":"x","label":"l"}],
                      "nested":[1],"counts":{"a":1.5,"b":2},"maybe":"m"})",
                  Mode::kStream, &r)
                  .has_value());
  EXPECT_EQ(r.ID, 0);
  EXPECT_EQ(r.Ratio, 0);
  EXPECT_TRUE(r.Flag);
  EXPECT_EQ(r.Name, "n");
  // A mismatched element keeps its place as an empty text, so "c" remains at index 2. Map entries
  // behave alike: "a" stays in Counts with 0.
  EXPECT_EQ(r.Tags, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(r.Items, (std::vector<Inner>{{0, "l"}}));
  EXPECT_EQ(r.Nested, Inner{});
  EXPECT_EQ(r.Counts, (std::map<std::string, int64_t>{{"a", 0}, {"b", 2}}));
  // An empty optional never equals 0, so this also proves that Maybe holds a value.
  EXPECT_EQ(r.Maybe, 0);  // made present, the text did not fit its value
}

TEST(DecodeRecordLenientTest, SyntaxErrorsStillFail) {
  Record r;
  r.Name = "before";
  // Lenient decoding would put up with 0.5 for "id"; the trailing comma is what fails. "name" was
  // read before it, yet the record keeps its old text.
  EXPECT_FALSE(DecodeRecordLenient(R"({"name":"x","id":0.5,})", Mode::kStream, &r).has_value());
  EXPECT_EQ(r.Name, "before");
  EXPECT_FALSE(DecodeRecordLenient("", Mode::kStream, &r).has_value());
  // Not an object at all: every field at zero, and no error.
  Record zero;
  EXPECT_TRUE(DecodeRecordLenient(R"("Aatrox")", Mode::kStream, &zero).has_value());
  EXPECT_EQ(zero.ID, 0);
  EXPECT_EQ(zero.Name, "");
}

TEST(DecodeRecordLenientTest, FromCanonicalEncodingOfAValue) {
  // Whole numbers fit integer fields however they were first written, once
  // the generic value has been encoded canonically.
  struct Case {
    std::string json;
    int64_t id;
    double ratio;
  };
  // Parse turns each number into a double and Encode writes it back, so 345.0 and 3.45e2 both come
  // out as 345, which an integer field takes. 9007199254740993 is 2^53 + 1, which no double can
  // hold, and it rounds to 9007199254740992. What is still fractional or too large for int64_t
  // leaves the field at 0.
  const Case cases[] = {
      {R"({"id":345.0,"ratio":3})", 345, 3},
      {R"({"id":3.45e2})", 345, 0},
      {R"({"id":-0.0})", 0, 0},
      {R"({"id":1e20})", 0, 0},  // does not fit in 64 bits
      {R"({"id":1e21})", 0, 0},  // written as 1e+21
      {R"({"id":9007199254740993})", 9007199254740992, 0},
      {R"({"id":0.65,"ratio":0.65})", 0, 0.65},
      {R"({"id":1e-7})", 0, 0},
  };
  for (const Case& c : cases) {
    Result<Value> value = Parse(c.json, Mode::kWholeText);
    ASSERT_TRUE(value.has_value());
    Result<std::string> canonical = Encode(*value);
    ASSERT_TRUE(canonical.has_value());
    Record r;
    ASSERT_TRUE(DecodeRecordLenient(*canonical, Mode::kWholeText, &r).has_value());
    EXPECT_EQ(r.ID, c.id) << c.json;
    EXPECT_EQ(r.Ratio, c.ratio) << c.json;
  }
}

TEST(DecodeRecordTest, DeepUnknownMembersAreSkippedWithoutRecursion) {
  // Counting the outer object, this nests 9001 levels. Reading "id" afterwards shows that the skip
  // ends at the matching bracket.
  std::string deep =
      "{\"unknown\":" + std::string(9000, '[') + std::string(9000, ']') + ",\"id\":3}";
  Record r;
  ASSERT_TRUE(DecodeRecord(deep, Mode::kWholeText, &r).has_value());
  EXPECT_EQ(r.ID, 3);
  // Here 10001 levels lead into a generic value and are refused, so depth is bounded even for
  // well-formed text.
  std::string too_deep = "{\"extra\":" + std::string(10000, '[') + std::string(10000, ']') + "}";
  EXPECT_FALSE(DecodeRecord(too_deep, Mode::kWholeText, &r).has_value());
}

}  // namespace
}  // namespace orvik::json
