#include "ui/champion_name.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "datadragon/datadragon.h"
#include "json/record.h"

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

// The real catalogue in testdata, read as the console gets it: names and ids.
ChampionCatalogue RealCatalogue() {
  std::ifstream in(ORVIK_TESTDATA_DIR "/ddragon/champion.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  datadragon::models::ChampionListUnformatted list;
  EXPECT_TRUE(json::DecodeRecord(text.str(), json::Mode::kWholeText, &list));
  Result<datadragon::ChampionMap> map = datadragon::BuildChampionMap(list);
  EXPECT_TRUE(map.has_value());
  return map ? CatalogueOf(*map) : ChampionCatalogue();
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
  const ChampionCatalogue catalogue = RealCatalogue();
  ASSERT_EQ(catalogue.names().size(), 170u);
  EXPECT_THAT(CatalogueNames(), ::testing::UnorderedElementsAreArray(catalogue.names()));
  std::map<std::string, std::string> seen;  // squashed -> champion: no two collide
  for (const std::string& champion : catalogue.names()) {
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
  // Each champion's id, typed as players type it, is that champion.
  for (const CatalogueChampion& champion : catalogue.champions()) {
    SCOPED_TRACE(champion.id);
    ASSERT_FALSE(champion.id.empty());
    EXPECT_EQ(ChampionTypedAs(Squashed(champion.id), catalogue), champion.name);
  }
}

TEST(ChampionNameTest, TypedNames) {
  const ChampionCatalogue catalogue = RealCatalogue();
  struct Case {
    const char* typed;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"kaisa", "Kai'Sa"},
      {"drmundo", "Dr. Mundo"},
      {"dr mundo", "Dr. Mundo"},
      {"jarvaniv", "Jarvan IV"},
      {"jarvan 4", std::nullopt},  // a digit is not a numeral
      {"khazix", "Kha'Zix"},
      {"leesin", "Lee Sin"},
      {"lee-sin", "Lee Sin"},
      {"nunu&willump", "Nunu & Willump"},
      {"ksante", "K'Sante"},
      {"k'sante", "K'Sante"},
      {"willump", std::nullopt},  // part of a name is no name
      {"ahir", std::nullopt},     // a misspelling is no name
      // The static data's ids.
      {"nunu", "Nunu & Willump"},
      {"monkeyking", "Wukong"},
      {"MonkeyKing", "Wukong"},
      {"monkey king", "Wukong"},
      {"renata", "Renata Glasc"},
      {"wukong", "Wukong"},
      // Short names.
      {"mf", "Miss Fortune"},
      {"MF", "Miss Fortune"},
      {"j4", "Jarvan IV"},
      {"j 4", "Jarvan IV"},
      {"tk", "Tahm Kench"},
      {"mundo", "Dr. Mundo"},
      {"yi", "Master Yi"},
      {"asol", "Aurelion Sol"},
      {"aurelion", "Aurelion Sol"},
      {"lb", "LeBlanc"},
      {"mff", std::nullopt},
      {"ren", std::nullopt},  // Renekton, Rengar or Renata
      {"kaisa2", std::nullopt},
      {"default", std::nullopt},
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

TEST(ChampionNameTest, EveryShortNameNamesOneChampionOfTheRealCatalogue) {
  const ChampionCatalogue catalogue = RealCatalogue();
  std::set<std::u32string> names_and_ids;
  for (const CatalogueChampion& champion : catalogue.champions()) {
    names_and_ids.insert(NameLetters(champion.name));
    names_and_ids.insert(NameLetters(champion.id));
  }
  std::set<std::string> table;
  for (const ShortName& short_name : ShortNames()) {
    SCOPED_TRACE(std::string(short_name.typed));
    EXPECT_TRUE(table.insert(std::string(short_name.typed)).second) << "twice in the table";
    // Written as it is matched.
    EXPECT_EQ(Squashed(std::string(short_name.typed)), short_name.typed);
    // No champion's name or id: the short name neither hides nor is hidden.
    EXPECT_EQ(names_and_ids.count(NameLetters(short_name.typed)), 0u);
    std::vector<std::string> named;  // the champions with the short name's id
    for (const CatalogueChampion& champion : catalogue.champions()) {
      if (champion.id == short_name.id) named.push_back(champion.name);
    }
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(ChampionTypedAs(short_name.typed, catalogue), named[0]);
  }
  for (const char* wanted :
       {"mf",   "tf",     "j4",   "asol",  "lb",  "ww",   "gp",    "tk",    "kog",     "mundo",
        "yi",   "xin",    "cass", "heca",  "noc", "vlad", "kass",  "ez",    "cait",    "blitz",
        "naut", "fiddle", "voli", "morde", "sej", "shyv", "trist", "trynd", "aurelion"}) {
    EXPECT_EQ(table.count(wanted), 1u) << wanted;
  }
}

TEST(ChampionNameTest, NamesOfChampionsMissingFromTheCatalogue) {
  const ChampionCatalogue without_mf(std::vector<CatalogueChampion>{
      {"Ahri", "Ahri"}, {"Nunu & Willump", "Nunu"}, {"Twisted Fate", "TwistedFate"}});
  EXPECT_EQ(ChampionTypedAs("tf", without_mf), "Twisted Fate");
  // A short name whose champion is not in the catalogue names nothing.
  EXPECT_EQ(ChampionTypedAs("mf", without_mf), std::nullopt);
  // Known by name only, a champion is not found by its id.
  const ChampionCatalogue names_only(std::vector<std::string>{"Nunu & Willump", "Ahri"});
  EXPECT_EQ(ChampionTypedAs("nunu", names_only), std::nullopt);
  EXPECT_EQ(ChampionTypedAs("ahri", names_only), "Ahri");
}

TEST(ChampionNameTest, NamesComeBeforeIdsAndIdsBeforeShortNames) {
  const ChampionCatalogue catalogue(std::vector<CatalogueChampion>{
      {"Wukong", "MonkeyKing"},
      {"Monkey King", "Other"},  // a name that is another champion's id
      {"Miss Fortune", "MissFortune"},
      {"M F", "Mf2"},  // a name that is a short name
      {"One", "Twin"},
      {"Two", "twin"},  // ids in other letter case: one champion each
  });
  EXPECT_EQ(ChampionTypedAs("monkeyking", catalogue), "Monkey King");
  EXPECT_EQ(ChampionTypedAs("mf", catalogue), "M F");
  EXPECT_EQ(ChampionTypedAs("missfortune", catalogue), "Miss Fortune");
  EXPECT_EQ(ChampionTypedAs("twin", catalogue), std::nullopt);  // two champions
  // Two champions with one name's letters: no id decides between them.
  const ChampionCatalogue two_names(
      std::vector<CatalogueChampion>{{"Kai'Sa", "Kaisa"}, {"Kai Sa", "Other"}});
  EXPECT_EQ(ChampionTypedAs("kaisa", two_names), std::nullopt);
  EXPECT_EQ(ChampionTypedAs("other", two_names), "Kai Sa");
}

TEST(ChampionNameTest, DisplayNames) {
  const ChampionCatalogue catalogue = RealCatalogue();
  EXPECT_EQ(catalogue.DisplayNameOf("kai'sa"), "Kai'Sa");
  EXPECT_EQ(catalogue.DisplayNameOf("nunu & willump"), "Nunu & Willump");
  EXPECT_EQ(catalogue.DisplayNameOf("Wukong"), "Wukong");
  EXPECT_EQ(catalogue.DisplayNameOf("kaisa"), std::nullopt);  // not that file
  EXPECT_EQ(catalogue.DisplayNameOf("mages"), std::nullopt);
  EXPECT_EQ(catalogue.DisplayNameOf("default"), std::nullopt);
}

TEST(ChampionNameTest, NoticesAfterASave) {
  const ChampionCatalogue catalogue = RealCatalogue();
  const ChampionCatalogue none;
  const std::string unused =
      "No champion has the name \"%s\", so these settings will not be used "
      "unless one does";
  auto Unused = [&](const std::string& name) {
    return unused.substr(0, unused.find("%s")) + name + unused.substr(unused.find("%s") + 2);
  };
  // A name that is no command: how to give the set to champions.
  auto Grouped = [&](const std::string& name) {
    return Unused(name) + " (\"/group " + name + " CHAMPION ...\" gives them to champions)";
  };
  struct Case {
    TypedName name;
    const ChampionCatalogue* champions;
    std::string want;
  };
  const Case cases[] = {
      {{"Nunu & Willump", true}, &catalogue, "Saved as \"Nunu & Willump\""},
      {{"kai'sa", false}, &catalogue, ""},
      {{"default", false}, &catalogue, ""},
      {{"ahir", false}, &catalogue, Grouped("ahir") + ". Closest champion names: Ahri, Azir"},
      {{"mages", false}, &catalogue, Grouped("mages")},
      {{"ahir", false}, &none, ""},
      // Commands typed without their slash are saved, and the warning says
      // what the player probably meant, with or without a catalogue.
      {{"help", false}, &catalogue, Unused("help") + ". Did you mean \"/help\"?"},
      {{"help", false}, &none, Unused("help") + ". Did you mean \"/help\"?"},
      {{"list", false}, &catalogue, Unused("list") + ". Did you mean \"/list\"?"},
      {{"keep", false}, &catalogue, Unused("keep") + ". Did you mean \"/keep\"?"},
      {{"quit", false}, &catalogue, Unused("quit") + ". Did you mean \"exit\"?"},
      {{"commands", false}, &catalogue, Unused("commands") + ". Did you mean \"/help\"?"},
      {{"helps", false}, &none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.name);
    EXPECT_EQ(NoticeAfterSave(c.name, *c.champions), c.want);
  }
}

// A typed name that no champion has is echoed escaped in the warning.
TEST(ChampionNameTest, NoticeEscapesTheTypedName) {
  const ChampionCatalogue catalogue = RealCatalogue();
  const std::string notice = NoticeAfterSave({"ahri\x1b[2J\xe2\x80\xae", false}, catalogue);
  EXPECT_THAT(notice, ::testing::StartsWith("No champion has the name \"ahri\\x1b[2J\\u202e\", "
                                            "so these settings will not be used unless one does"));
  EXPECT_EQ(notice.find('\x1b'), std::string::npos);
  EXPECT_EQ(notice.find("\xe2\x80\xae"), std::string::npos);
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
