#include "settingsdb/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace orvik::settingsdb {
namespace {

TEST(ChampionToFileNameTest, LowerCasesAndKeepsEverythingElse) {
  struct Case {
    std::string champion;
    std::string file;
  };
  const Case cases[] = {
      {"Ahri", "ahri.json"},
      {"default", "default.json"},
      {"AHRI", "ahri.json"},
      {"Nunu & Willump", "nunu & willump.json"},
      {"Kai'Sa", "kai'sa.json"},
      {"Dr. Mundo", "dr. mundo.json"},
      {"Jarvan IV", "jarvan iv.json"},
      {"  spaced  ", "  spaced  .json"},
      {"", ".json"},
      // Non-ASCII letters are lower-cased too, one code point at a time.
      {"\xC3\x89LISE", "\xC3\xA9lise.json"},                          // ÉLISE -> élise
      {"\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86.json"},  // ΣΟΦ -> σοφ
      {"\xD0\x90\xD1\x85\xD1\x80\xD0\xB8", "\xD0\xB0\xD1\x85\xD1\x80\xD0\xB8.json"},  // Ахри
      // Simple mapping: U+0130 (capital I with dot) becomes plain "i".
      {"\xC4\xB0", "i.json"},
      // Already lower case, or without case: unchanged.
      {"\xE6\x9D\x8E\xE5\x85\x8B", "\xE6\x9D\x8E\xE5\x85\x8B.json"},
      // Bytes that are not UTF-8 stay as they are, around lower-cased text.
      {"A\xFF"
       "B",
       "a\xFF"
       "b.json"},
      {"\xC3"
       "X",
       "\xC3"
       "x.json"},
      {"\xED\xA0\x80Z", "\xED\xA0\x80z.json"},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.champion);
    EXPECT_EQ(championToFileName(c.champion), c.file);
  }
}

TEST(ChampionToFileNameTest, NamesDifferingInCaseShareAFile) {
  EXPECT_EQ(championToFileName("KaiSa"), championToFileName("kAIsA"));
  EXPECT_NE(championToFileName("Kai'Sa"), championToFileName("KaiSa"));
}

TEST(CheckChampionNameTest, RefusesSeparatorsColonAndNul) {
  const std::string refused[] = {
      "a/b",
      "/etc/passwd",
      "../x",
      "a\\b",
      "..\\x",
      "C:x",
      "ahri:",
      "/",
      "\\",
      ":",
      std::string("ahri\0x", 6),
      std::string("\0", 1),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    Status status = checkChampionName(name);
    ASSERT_FALSE(status.has_value());
    // The message stays readable: a NUL is shown, not embedded.
    EXPECT_EQ(status.error().message().find('\0'), std::string::npos);
    EXPECT_NE(status.error().message().find("invalid champion name"), std::string::npos);
  }
  EXPECT_EQ(checkChampionName(std::string("ahri\0x", 6)).error().message(),
            "invalid champion name \"ahri\\0x\": a name may not contain \"/\", \"\\\", "
            "\":\" or a NUL character");

  const std::string accepted[] = {"ahri", "Nunu & Willump", "Kai'Sa",      "Dr. Mundo", ".", "..",
                                  "",     "default",        "\xC3\x89lise"};
  for (const std::string& name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(checkChampionName(name).has_value());
  }
}

TEST(CheckChampionNameTest, RefusesWindowsDeviceNames) {
  // Their files ("con.json", ...) would open the console, a printer or a
  // serial port on Windows instead of a settings file.
  const std::string refused[] = {
      "con",  "CON",  "Prn",     "aux",  "nul",  "com1",    "COM9",        "lpt1",
      "LPT0", "com0", "nul.txt", "con.", "aux ", "con  .x", "com\xC2\xB9", "LPT\xC2\xB3",
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    Status status = checkChampionName(name);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(),
              "invalid champion name \"" + name + "\": Windows reserves it for a device");
  }

  const std::string accepted[] = {"console", "conan", "com",   "com10", "lpt",        "comx",
                                  "nullify", " con",  "a.con", "aux1",  "com\xC2\xB4"};
  for (const std::string& name : accepted) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(checkChampionName(name).has_value());
  }
}

}  // namespace
}  // namespace orvik::settingsdb
