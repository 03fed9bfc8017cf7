// The parsing cases of the public JSONTestSuite: y_ files must be accepted,
// n_ files rejected, and i_ files go by our rules (number overflow and
// UTF-16 or a byte-order mark are errors; underflow, invalid UTF-8 and lone
// surrogates are not).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "json/parse.h"
#include "json/writer.h"

namespace orvik::json {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

const std::set<std::string>& RejectedImplementationDefined() {
  static const std::set<std::string> names = {
      "i_number_huge_exp.json",
      "i_number_neg_int_huge_exp.json",
      "i_number_pos_double_huge_exp.json",
      "i_number_real_neg_overflow.json",
      "i_number_real_pos_overflow.json",
      "i_string_UTF-16LE_with_BOM.json",
      "i_string_utf16BE_no_BOM.json",
      "i_string_utf16LE_no_BOM.json",
      "i_structure_UTF-8_BOM_empty_object.json",
  };
  return names;
}

TEST(JsonTestSuiteTest, EveryFile) {
  fs::path dir = fs::path(ORVIK_TESTDATA_DIR) / "jsontestsuite";
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") continue;
    ++files;
    std::string text = ReadFile(entry.path());
    bool want_accepted;
    switch (name[0]) {
      case 'y':
        want_accepted = true;
        break;
      case 'n':
        want_accepted = false;
        break;
      default:
        want_accepted = !RejectedImplementationDefined().count(name);
        break;
    }
    Result<Value> value = Parse(text, Mode::kWholeText);
    EXPECT_EQ(value.has_value(), want_accepted)
        << name << (value ? "" : ": " + value.error().message());
    if (!value) continue;
    // Accepted documents survive a round trip through the canonical form,
    // and are also accepted as the first value of a stream.
    Result<std::string> encoded = Encode(*value);
    ASSERT_TRUE(encoded.has_value()) << name;
    Result<Value> again = Parse(*encoded, Mode::kWholeText);
    ASSERT_TRUE(again.has_value()) << name << ": " << *encoded;
    EXPECT_TRUE(*again == *value) << name;
    EXPECT_EQ(*Encode(*again), *encoded) << name;
    Result<Value> streamed = Parse(text, Mode::kStream);
    ASSERT_TRUE(streamed.has_value()) << name;
    EXPECT_TRUE(*streamed == *value) << name;
  }
  EXPECT_GT(files, 300);
}

TEST(JsonTestSuiteTest, ImplementationDefinedResults) {
  fs::path dir = fs::path(ORVIK_TESTDATA_DIR) / "jsontestsuite";
  auto parse = [&](const char* name) { return Parse(ReadFile(dir / name), Mode::kWholeText); };
  const std::string r = "\xef\xbf\xbd";
  EXPECT_EQ(parse("i_number_real_underflow.json")->as_array()[0].as_number(), 0);
  EXPECT_EQ(parse("i_string_UTF-8_invalid_sequence.json")->as_array()[0].as_string(),
            "\xe6\x97\xa5\xd1\x88" + r);
  EXPECT_EQ(parse("i_string_1st_valid_surrogate_2nd_invalid.json")->as_array()[0].as_string(),
            r + "\xe1\x88\xb4");
  EXPECT_EQ(parse("i_string_inverted_surrogates_U+1D11E.json")->as_array()[0].as_string(), r + r);
  EXPECT_EQ(parse("i_string_overlong_sequence_6_bytes.json")->as_array()[0].as_string(),
            r + r + r + r + r + r);
  EXPECT_EQ(parse("i_string_truncated-utf-8.json")->as_array()[0].as_string(), r + r);
}

}  // namespace
}  // namespace orvik::json
