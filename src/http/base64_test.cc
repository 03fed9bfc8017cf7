#include "http/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace orvik::http {
namespace {

TEST(Base64Test, EncodesWithStandardAlphabetAndPadding) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // RFC 4648 test vectors: every padding length.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The last two letters of the alphabet, high bytes and a NUL byte.
      {std::string("\xfb\xff\xbf\x00", 4), "+/+/AA=="},
      {"riot:", "cmlvdDo="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.in), c.out) << "input size " << c.in.size();
  }
}

TEST(Base64Test, LongInputHasNoLineBreaks) {
  const std::string encoded = Base64Encode(std::string(300, 'x'));
  EXPECT_EQ(encoded.size(), 400u);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace orvik::http
