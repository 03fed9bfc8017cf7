#include "base/escape.h"

#include <gtest/gtest.h>

namespace orvik {
namespace {

TEST(EscapeControlCharactersTest, ControlsAreEscapedOtherTextIsKept) {
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"Kai'Sa", "Kai'Sa"},
      {"Nunu & Willump", "Nunu & Willump"},
      {"[Ctrl][\\]", "[Ctrl][\\]"},
      {"Wukong \u00e9\u4e2d\U0001F600", "Wukong \u00e9\u4e2d\U0001F600"},
      {"", ""},
      // Terminal commands: clear the screen, set the title, a bell.
      {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0", 4) + "\x7f", "nul\\x00\\x7f"},
      // C1 controls, the single-character CSI among them.
      {"\u009b2J\u0085", "\\u009b2J\\u0085"},
      {"\u00a0", "\u00a0"},
      // Directional format characters: a name that would read "ahri.exe"
      // backwards, the marks, every embedding, override and isolate.
      {"ahri\u202eexe.json", "ahri\\u202eexe.json"},
      {"\u200e\u200f", "\\u200e\\u200f"},
      {"\u202a\u202b\u202c\u202d", "\\u202a\\u202b\\u202c\\u202d"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      // Their neighbours are ordinary text.
      {"\u200d\u2029\u202f\u2065\u206a", "\u200d\u2029\u202f\u2065\u206a"},
      // Bytes that are not UTF-8: lone, cut short, overlong, a surrogate.
      {"\x9b"
       "2J",
       "\\x9b2J"},
      {"\xff\xfe", "\\xff\\xfe"},
      {"\xe4\xb8", "\\xe4\\xb8"},
      {"\xc0\x8a", "\\xc0\\x8a"},
      {"\xe0\x80\x8a", "\\xe0\\x80\\x8a"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControlCharacters(c.in), c.want) << c.want;
  }
}

}  // namespace
}  // namespace orvik
