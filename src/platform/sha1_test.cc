/*
 * Checks Sha1 against known digests, compared as lowercase hexadecimal text so that a mismatch is
 * readable.
 */
#include "platform/sha1.h"

#include <string>

#include <gtest/gtest.h>

namespace orvik::platform {
namespace {

std::string Hex(const Sha1Digest& digest) {
  // The high half of each byte comes first: 0xda gives "d", then "a".
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(Sha1Test, KnownDigests) {
  // FIPS 180-2 examples, the empty input, and bytes of every value.
  std::string all_bytes;
  // Starts with a zero byte, so the test also shows that the input's length counts, not a
  // terminator.
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  const struct {
    std::string in;
    std::string hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {all_bytes, "4916d6bdb7f78e6803698cab32d1586ea457dfc8"},
  };
  for (const auto& c : cases) {
    Result<Sha1Digest> digest = Sha1(c.in);
    // Must stop here on failure, because the next line dereferences the result.
    ASSERT_TRUE(digest) << digest.error().message();
    EXPECT_EQ(Hex(*digest), c.hex) << "input size " << c.in.size();
  }
}

}  // namespace
}  // namespace orvik::platform
