/*
 * Checks two functions that match typed text to champion names: ClosestChampionNames, which
 * returns an ordered list of suggestions, and NameDistance, which scores one pair. The first test
 * reads its names from a data file, and the other two use small inline inputs whose order or score
 * can be worked out by hand. Lists are compared element by element, so order counts as much as
 * content.
 */
#include "ui/suggest.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvik::ui {
namespace {

using ::testing::ElementsAreArray;

// Every champion name of the real catalogue in testdata.
std::vector<std::string> CatalogueNames() {
  // A file that cannot be opened raises no error here: the content stays empty, no name matches,
  // and the size check in the test reports it.
  std::ifstream in(ORVIK_TESTDATA_DIR "/ddragon/champion.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  std::vector<std::string> names;
  // The raw string needs its own delimiter because the pattern contains a parenthesis followed by
  // a quote, which would end a plain raw literal.
  const std::regex name(R"re("name":"([^"]*)")re");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), name);
       it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

TEST(SuggestTest, ClosestNamesOfTheCatalogue) {
  const std::vector<std::string> catalogue = CatalogueNames();
  // Without this check an empty catalogue would let the cases that want no suggestion pass for the
  // wrong reason.
  ASSERT_GT(catalogue.size(), 150u);
  struct Case {
    const char* typed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"ahir", {"Ahri", "Azir"}},    // a swap, and a substitution
      {"nunu", {"Nunu & Willump"}},  // one word of the name
      {"willump", {"Nunu & Willump"}},
      {"kaisa", {"Kai'Sa"}},  // punctuation left out
      {"nunu and willump", {"Nunu & Willump"}},
      {"dr mundo", {"Dr. Mundo"}},
      {"jarvan 4", {"Jarvan IV"}},
      {"leesin", {"Lee Sin"}},
      {"mordekaizer", {"Mordekaiser"}},
      {"xyzzy", {}},  // nothing close
      {"", {}},
      {"a", {}},              // one letter is close to nothing useful
      {"iv", {"Jarvan IV"}},  // short: only an exact word
      {"ksante", {"K'Sante"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_THAT(ClosestChampionNames(c.typed, catalogue), ElementsAreArray(c.want));
  }
}

TEST(SuggestTest, AtMostTheLimitClosestFirst) {
  // "Aaaa" is listed twice but suggested once. "Aaab", "Aaca" and "Baaa" are each one substitution
  // away, so byte order decides and the default limit of three drops "Baaa".
  const std::vector<std::string> names = {"Bbbb", "Baaa", "Aaaa", "Abab", "Aaca", "Aaab", "Aaaa"};
  EXPECT_THAT(ClosestChampionNames("aaaa", names), ElementsAreArray({"Aaaa", "Aaab", "Aaca"}));
  EXPECT_THAT(ClosestChampionNames("aaaa", names, 1), ElementsAreArray({"Aaaa"}));
  // Ties go to the name closer as a whole, then to byte order.
  EXPECT_THAT(ClosestChampionNames("zee", {"Aa Zee", "Zee", "Zef", "Zea"}),
              ElementsAreArray({"Zee", "Aa Zee", "Zea"}));
}

TEST(SuggestTest, NameDistance) {
  struct Case {
    const char* typed;
    const char* champion;
    int want;
  };
  // A swap of neighbours costs 1 ("ahir"), and "lulu" scores 2 against the single word "nunu".
  // "ca" to "abc" is 3, not 2, because swapped letters may not be edited again. "k" needs the five
  // other letters of "ksante", since punctuation is not counted.
  const Case cases[] = {
      {"ahri", "Ahri", 0},           {"ahir", "Ahri", 1},     {"ahr", "Ahri", 1},
      {"ahrii", "Ahri", 1},          {"kaisa", "Kai'Sa", 0},  {"nunu", "Nunu & Willump", 0},
      {"lulu", "Nunu & Willump", 2}, {"ca", "abc", 3},        {"", "Ahri", 4},
      {"k", "K'Sante", 5},           {"éclair", "Éclair", 0}, {"zed", "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " / " + c.champion);
    EXPECT_EQ(NameDistance(c.typed, c.champion), c.want);
  }
}

}  // namespace
}  // namespace orvik::ui
