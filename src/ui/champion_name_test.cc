#include "ui/champion_name.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik::ui {
namespace {

// Every champion name of the real catalogue in testdata: the value of each
// "name" member (no other member of the catalogue has that name).
std::vector<std::string> CatalogueNames() {
  std::ifstream in(ORVIK_TESTDATA_DIR "/ddragon/champion.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  const std::string key = R"("name":")";
  std::vector<std::string> names;
  for (size_t at = content.find(key); at != std::string::npos; at = content.find(key, at)) {
    at += key.size();
    names.push_back(content.substr(at, content.find('"', at) - at));
  }
  return names;
}

// The name without letter case, spaces and punctuation, as players type it.
std::string Squashed(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

TEST(ChampionNameTest, EveryChampionOfTheCatalogueTypedWithoutCaseSpacesOrPunctuation) {
  const std::vector<std::string> catalogue = CatalogueNames();
  ASSERT_EQ(catalogue.size(), 170u);
  std::map<std::string, std::string> seen;  // squashed -> champion: no two collide
  for (const std::string& champion : catalogue) {
    SCOPED_TRACE(champion);
    const std::string typed = Squashed(champion);
    ASSERT_FALSE(typed.empty());
    auto [it, fresh] = seen.emplace(typed, champion);
    EXPECT_TRUE(fresh) << "collides with " << it->second;
    EXPECT_EQ(ChampionTypedAs(typed, catalogue), champion);
    // The way the console hands names on (lower-cased), and the name itself.
    std::string lower;
    for (char c : champion) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ChampionTypedAs(lower, catalogue), champion);
    EXPECT_EQ(ChampionTypedAs(champion, catalogue), champion);
  }
}

TEST(ChampionNameTest, TypedNames) {
  const std::vector<std::string> catalogue = CatalogueNames();
  struct Case {
    const char* typed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"kaisa", "Kai'Sa"},        {"drmundo", "Dr. Mundo"},
      {"dr mundo", "Dr. Mundo"},  {"jarvaniv", "Jarvan IV"},
      {"jarvan 4", std::nullopt},  // a digit is not a numeral
      {"khazix", "Kha'Zix"},      {"leesin", "Lee Sin"},
      {"lee-sin", "Lee Sin"},     {"nunu&willump", "Nunu & Willump"},
      {"ksante", "K'Sante"},      {"k'sante", "K'Sante"},
      {"nunu", std::nullopt},  // part of a name is no name
      {"ahir", std::nullopt},  // a misspelling is no name
      {"kaisa2", std::nullopt},   {"default", std::nullopt},
      {"''", std::nullopt},  // no letters at all
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ChampionTypedAs(c.typed, catalogue), c.want);
  }
}

TEST(ChampionNameTest, SeveralMatchesAreNoMatch) {
  const std::vector<std::string> champions = {"Kai'Sa", "Kai Sa", "Ahri", "AHRI"};
  EXPECT_EQ(ChampionTypedAs("kaisa", champions), std::nullopt);
  // Names that share one settings file are one champion.
  EXPECT_EQ(ChampionTypedAs("ahri", champions), "Ahri");
}

TEST(ChampionNameTest, TheRule) {
  const std::vector<std::string> champions = {"Kai'Sa", "Ahri", "Nunu & Willump"};
  std::set<std::string> saved;  // names with a set of their own
  std::vector<std::string> asked;
  auto has_set = [&](std::string_view name) {
    asked.emplace_back(name);
    return saved.count(std::string(name)) > 0;
  };
  struct Case {
    const char* typed;
    const char* want;
    bool renamed;
  };
  const Case cases[] = {
      {"kaisa", "Kai'Sa", true},   {"kai sa", "Kai'Sa", true},
      {"kai'sa", "kai'sa", false},  // already the champion's file
      {"ahri", "ahri", false},     {"nunuwillump", "Nunu & Willump", true},
      {"nunu", "nunu", false},  // no champion: the usual warning follows
      {"ahir", "ahir", false},     {"default", "default", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypedName got = ResolveTypedName(c.typed, champions, has_set);
    EXPECT_EQ(got.name, c.want);
    EXPECT_EQ(got.renamed, c.renamed);
  }
  // The store is asked only about names that would be taken for a champion.
  EXPECT_THAT(asked, ::testing::ElementsAre("kaisa", "kai sa", "nunuwillump"));

  // A name with a set of its own is taken as it is.
  saved.insert("kaisa");
  TypedName got = ResolveTypedName("kaisa", champions, has_set);
  EXPECT_EQ(got.name, "kaisa");
  EXPECT_FALSE(got.renamed);
  // Without a catalogue every name is taken as it is.
  got = ResolveTypedName("khazix", {}, has_set);
  EXPECT_EQ(got.name, "khazix");
  EXPECT_FALSE(got.renamed);
}

}  // namespace
}  // namespace orvik::ui
