// libFuzzer target for the JSON reader, the canonical writer, the record
// binder and the settings document. Any input must be handled without a
// crash, and these must hold:
//  - a value accepted as a whole text encodes canonically, the encoding
//    decodes to an equal value, and encoding that gives the same bytes;
//  - the same input read as a stream gives the same value;
//  - a settings document round-trips the same way;
//  - record decoding agrees with generic decoding on what is malformed, and
//    strict success implies lenient success with the same record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gamesettings/gamesettings.h"
#include "json/parse.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

struct Leaf {
  int64_t I = 0;
  double F = 0;
  bool operator==(const Leaf&) const = default;
};

struct Target {
  int64_t Id = 0;
  double Ratio = 0;
  bool Flag = false;
  std::string Name;
  std::string NameCase;
  Leaf Nested;
  std::vector<std::string> Tags;
  std::vector<Leaf> Leaves;
  std::map<std::string, int64_t> Counts;
  orvik::json::Value Any;
  std::optional<std::vector<double>> Numbers;
  bool operator==(const Target&) const = default;
};

}  // namespace

template <>
struct orvik::json::RecordTraits<Leaf> {
  static const FieldTable<Leaf>& Fields() {
    static const FieldTable<Leaf> table{Field("i", &Leaf::I), Field("f", &Leaf::F)};
    return table;
  }
};

template <>
struct orvik::json::RecordTraits<Target> {
  static const FieldTable<Target>& Fields() {
    static const FieldTable<Target> table{
        Field("id", &Target::Id),           Field("ratio", &Target::Ratio),
        Field("flag", &Target::Flag),       Field("name", &Target::Name),
        Field("Name", &Target::NameCase),   Field("nested", &Target::Nested),
        Field("tags", &Target::Tags),       Field("leaves", &Target::Leaves),
        Field("counts", &Target::Counts),   Field("any", &Target::Any),
        Field("numbers", &Target::Numbers),
    };
    return table;
  }
};

namespace {

using orvik::Result;
using orvik::Status;
using orvik::json::Mode;
using orvik::json::Value;

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void CheckValue(std::string_view bytes) {
  Result<Value> whole = orvik::json::Parse(bytes, Mode::kWholeText);
  Result<Value> stream = orvik::json::Parse(bytes, Mode::kStream);
  if (!whole) return;
  Check(stream.has_value() && *stream == *whole, "stream agrees with whole text");

  Result<std::string> encoded = orvik::json::Encode(*whole);
  Check(encoded.has_value(), "a decoded value encodes");
  Result<Value> again = orvik::json::Parse(*encoded, Mode::kWholeText);
  Check(again.has_value(), "the encoding decodes");
  Check(*again == *whole, "the encoding decodes to an equal value");
  Result<std::string> reencoded = orvik::json::Encode(*again);
  Check(reencoded.has_value() && *reencoded == *encoded, "the encoding is stable");

  Value copy = *whole;
  Check(copy == *whole, "a copy is equal");
}

void CheckDocument(std::string_view bytes) {
  using orvik::gamesettings::DecodeGameSettings;
  using orvik::gamesettings::EncodeGameSettings;
  using orvik::gamesettings::GameSettings;
  Result<std::optional<GameSettings>> whole = DecodeGameSettings(bytes, Mode::kWholeText);
  Result<std::optional<GameSettings>> stream = DecodeGameSettings(bytes, Mode::kStream);
  if (!whole) return;
  Check(stream.has_value(), "a document read as a stream");
  Result<std::string> encoded = EncodeGameSettings(*whole);
  Check(encoded.has_value(), "a decoded document encodes");
  Check(*EncodeGameSettings(*stream) == *encoded, "stream document agrees");
  Result<std::optional<GameSettings>> again = DecodeGameSettings(*encoded, Mode::kWholeText);
  Check(again.has_value(), "the document encoding decodes");
  Result<std::string> reencoded = EncodeGameSettings(*again);
  Check(reencoded.has_value() && *reencoded == *encoded, "the document encoding is stable");
}

void CheckRecord(std::string_view bytes) {
  Target strict;
  Target lenient;
  Status strict_status = orvik::json::DecodeRecord(bytes, Mode::kWholeText, &strict);
  Status lenient_status = orvik::json::DecodeRecordLenient(bytes, Mode::kWholeText, &lenient);
  if (strict_status) {
    Check(lenient_status.has_value(), "strict success implies lenient success");
    Check(strict == lenient, "strict and lenient agree when nothing mismatches");
  } else {
    Check(strict == Target{}, "a failed decode leaves the record untouched");
  }
  // Syntax is judged alike by every consumer; only number overflow makes a
  // generic decode fail where lenient record decoding may not.
  Result<Value> generic = orvik::json::Parse(bytes, Mode::kWholeText);
  if (generic) {
    Check(lenient_status.has_value(), "well-formed input decodes leniently");
    Result<std::string> canonical = orvik::json::Encode(*generic);
    Target from_value;
    Check(orvik::json::DecodeRecordLenient(*canonical, Mode::kWholeText, &from_value).has_value(),
          "the canonical form decodes leniently");
  }
  Target streamed;
  (void)orvik::json::DecodeRecord(bytes, Mode::kStream, &streamed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckValue(bytes);
  CheckDocument(bytes);
  CheckRecord(bytes);
  return 0;
}
