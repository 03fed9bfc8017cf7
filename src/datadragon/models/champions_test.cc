/*
 * Checks how BuildChampion fills a champion from a JSON value: a complete entry, one with members
 * that do not fit, values that are not objects, and values that cannot be encoded. Most inputs are
 * written as JSON text and go through ParseValue. The last test builds its values in code, because
 * JSON has no notation for NaN or infinity.
 */
#include "datadragon/models/champions.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/parse.h"

namespace orvik::datadragon::models {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Parses text that a test expects to be valid JSON. A function that returns a value cannot use
// ASSERT, so bad text is reported by EXPECT and a default value is returned in its place.
json::Value ParseValue(const std::string& text) {
  Result<json::Value> value = json::Parse(text, json::Mode::kWholeText);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(BuildChampionTest, FillsEveryField) {
  // The "unknown" member at the end has no field in Champion and must not disturb the others.
  Result<Champion> c = BuildChampion(ParseValue(R"({
    "version":"15.2.1","id":"Kaisa","key":"145","name":"Kai'Sa","title":"Daughter of the Void",
    "blurb":"b","info":{"attack":8,"defense":5,"magic":3,"difficulty":6},
    "image":{"full":"Kaisa.png","sprite":"champion1.png","group":"champion","x":432,"y":48,"w":48,"h":48},
    "tags":["Marksman"],"partype":"Mana",
    "stats":{"hp":640,"hpperlevel":102,"mp":345,"mpperlevel":40,"movespeed":335,"armor":25,
             "armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":525,
             "hpregen":4,"hpregenperlevel":0,"mpregen":8,"mpregenperlevel":0,"crit":0,
             "critperlevel":0,"attackdamage":59,"attackdamageperlevel":2,
             "attackspeedperlevel":1.8,"attackspeed":0.644},
    "unknown":{"ignored":[1,2,3]}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Version, "15.2.1");
  EXPECT_EQ(c->ID, "Kaisa");
  EXPECT_EQ(c->Key, "145");
  EXPECT_EQ(c->Name, "Kai'Sa");
  EXPECT_EQ(c->Title, "Daughter of the Void");
  EXPECT_EQ(c->Info.Difficulty, 6);
  EXPECT_EQ(c->Image.Sprite, "champion1.png");
  EXPECT_EQ(c->Image.X, 432);
  EXPECT_THAT(c->Tags, ElementsAre("Marksman"));
  EXPECT_EQ(c->Partype, "Mana");
  EXPECT_EQ(c->Stats.Hp, 640);
  EXPECT_EQ(c->Stats.Attackrange, 525);
  EXPECT_EQ(c->Stats.Armorperlevel, 4.2);
  EXPECT_EQ(c->Stats.Attackdamage, 59);
  EXPECT_EQ(c->Stats.Attackspeed, 0.644);
}

TEST(BuildChampionTest, MembersThatDoNotFitStayZeroWithoutStoppingTheRest) {
  // Each misfit stands beside members that do fit, to show that decoding goes on after it. 1e19 is
  // above the largest 64-bit integer, about 9.22e18, so x stays 0, while 1e2 is a whole number and
  // gives 100. Misfits among the tags keep their places as empty texts, so four tags come back.
  Result<Champion> c = BuildChampion(ParseValue(R"({
    "key":"62","name":7,"TITLE":"the Monkey King",
    "tags":["Fighter",5,null,"Tank"],
    "info":"strong",
    "image":{"x":1e19,"y":-0,"w":48.0,"h":"48"},
    "stats":{"hp":345.0,"hpregen":3.5,"movespeed":1e2,"armorperlevel":4,"mp":true,"crit":null}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Key, "62");
  EXPECT_EQ(c->Name, "");                  // a number for a text
  EXPECT_EQ(c->Title, "the Monkey King");  // key in another case
  EXPECT_THAT(c->Tags, ElementsAre("Fighter", "", "", "Tank"));
  EXPECT_EQ(c->Info.Attack, 0);  // a text for a record
  EXPECT_EQ(c->Image.X, 0);      // beyond 64 bits
  EXPECT_EQ(c->Image.Y, 0);
  EXPECT_EQ(c->Image.W, 48);  // whole numbers fit however written
  EXPECT_EQ(c->Image.H, 0);
  EXPECT_EQ(c->Stats.Hp, 345);
  EXPECT_EQ(c->Stats.Hpregen, 0);  // a fraction for an integer
  EXPECT_EQ(c->Stats.Movespeed, 100);
  EXPECT_EQ(c->Stats.Armorperlevel, 4.0);
  EXPECT_EQ(c->Stats.Mp, 0);
}

TEST(BuildChampionTest, ValueThatIsNotAnObjectGivesAnAllZeroChampion) {
  // The array row holds an object with a key, yet the key must stay empty: the decoder does not
  // look inside the array for a champion.
  for (const char* text : {"5", "\"Aatrox\"", "[{\"key\":\"1\"}]", "null", "true"}) {
    Result<Champion> c = BuildChampion(ParseValue(text));
    ASSERT_TRUE(c) << text;
    EXPECT_EQ(c->Key, "") << text;
    EXPECT_EQ(c->Name, "") << text;
    EXPECT_THAT(c->Tags, IsEmpty()) << text;
    EXPECT_EQ(c->Stats.Hp, 0) << text;
  }
}

TEST(BuildChampionTest, ValueThatCannotBeEncodedFails) {
  json::Value::Object entry;
  entry["key"] = json::Value("1");
  // The NaN sits one level down, beside a good "key", so the test shows that a nested number fails
  // the whole champion instead of leaving hp at zero.
  entry["stats"] = json::Value(json::Value::Object{{"hp", json::Value(std::nan(""))}});
  Result<Champion> c = BuildChampion(json::Value(entry));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message(), "Unable to format champion into champion object");
  EXPECT_FALSE(BuildChampion(json::Value(std::numeric_limits<double>::infinity())));
}

}  // namespace
}  // namespace orvik::datadragon::models
