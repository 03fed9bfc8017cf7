/*
 * Drives the static-data client end to end against an HTTPS test server that gives one canned
 * reply. A test starts the server first, since ClientFor needs its address, then makes its calls
 * and checks the decoded result or the start of the error message. The server's record of requests
 * is read last, to check which paths were asked for. Table-driven tests start a new server for
 * each row, so neither reply nor record carries over.
 */
#include "datadragon/datadragon.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/https_server_for_test.h"

namespace orvik::datadragon {
namespace {

using ::testing::ElementsAre;
using testing::HttpsTestServer;
using ::testing::IsEmpty;
using testing::ReadTestFile;
using testing::Reply;
using testing::SeenRequest;
using ::testing::StartsWith;

const std::string kCerts = ORVIK_TESTDATA_DIR "/certs";
const std::string kDdragon = ORVIK_TESTDATA_DIR "/ddragon/";

// Makes a client that goes to the given server and judges its certificate by ca.pem from the test
// data. The certificate named "server" passes that check and "other-server" does not, which
// NoResponse builds on. The server has to stay alive while calls are made.
DataDragonClient ClientFor(const HttpsTestServer& server) {
  DataDragonOptions options;
  options.base_url = server.base_url();
  options.trust = http::Trust::Anchor(ReadTestFile(kCerts + "/ca.pem"));
  return NewDataDragonClient(std::move(options));
}

TEST(DataDragonTest, VersionLists) {
  const std::string kDecodeError = "Unable to decode versions from DataDragon response: ";
  // The rows separate the stages of the call. The 503 row succeeds despite its status and the text
  // after the array, because neither is looked at. An empty list and null decode well and fail
  // only afterwards, with "No versions found", while an object, a number element or an empty body
  // already fails in decoding.
  const struct {
    const char* label;
    int status;
    std::string body;
    std::string want;  // the most recent version, or the start of the error
    bool ok;
  } cases[] = {
      {"real list", 200, ReadTestFile(kDdragon + "versions.json"), "11.2.1", true},
      {"first element whatever the order", 200, R"(["2.0","9.0","1.0"])", "2.0", true},
      {"null element gives empty text", 200, R"([null,"9.0"])", "", true},
      {"error status with a valid list", 503, R"(["15.2.1"] <html>)", "15.2.1", true},
      {"empty list", 200, "[]", "No versions found", false},
      {"null", 200, "null", "No versions found", false},
      {"error page", 404, "<html><body>Not Found</body></html>", kDecodeError, false},
      {"object", 200, R"({"versions":["1"]})", kDecodeError, false},
      {"number element", 200, R"(["1.0",2])", kDecodeError, false},
      {"empty body", 200, "", kDecodeError, false},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(c.status, c.body));
    Result<Version> version = ClientFor(server).GetMostRecentVersion();
    if (c.ok) {
      // ASSERT rather than EXPECT, since the next line dereferences the result.
      ASSERT_TRUE(version) << c.label << ": " << version.error().message();
      EXPECT_EQ(*version, c.want) << c.label;
    } else {
      ASSERT_FALSE(version) << c.label;
      EXPECT_THAT(version.error().message(), StartsWith(c.want)) << c.label;
    }
    // Checked for failing rows too: one request goes out whatever the reply holds. The size must
    // be asserted before element 0 is read.
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].path, "/api/versions.json");
  }
}

TEST(DataDragonTest, VersionsKeepTheServicesOrder) {
  // The null becomes an empty text in its own place instead of being dropped, so three elements
  // come back.
  HttpsTestServer server(kCerts, "server", Reply(200, R"(["2.0",null,"lolpatch_3.7"])"));
  Result<std::vector<Version>> versions = ClientFor(server).GetVersions();
  ASSERT_TRUE(versions);
  EXPECT_THAT(*versions, ElementsAre("2.0", "", "lolpatch_3.7"));
}

TEST(DataDragonTest, NoResponse) {
  // A certificate the client does not trust: the request gets no response.
  HttpsTestServer server(kCerts, "other-server", Reply(200, "[]"));
  DataDragonClient client = ClientFor(server);
  Result<Version> version = client.GetMostRecentVersion();
  ASSERT_FALSE(version);
  EXPECT_THAT(version.error().message(),
              StartsWith("Unable to get version list from DataDragon: "));
  // The second endpoint has its own message, which must come through the champion map call
  // unchanged.
  Result<ChampionMap> champions = client.GetChampionMapByKey("15.2.1");
  ASSERT_FALSE(champions);
  EXPECT_THAT(champions.error().message(),
              StartsWith("Unable to get champion list from DataDragon: "));
  // The TLS handshake fails before a request is sent, so neither call leaves a record.
  EXPECT_TRUE(server.seen().empty());
}

TEST(DataDragonTest, RealCatalogue) {
  HttpsTestServer server(kCerts, "server", Reply(200, ReadTestFile(kDdragon + "champion.json")));
  Result<ChampionMap> champions = ClientFor(server).GetChampionMapByKey("15.2.1");
  ASSERT_TRUE(champions) << champions.error().message();
  EXPECT_EQ(champions->size(), 170u);
  // Several rows have a display name unlike the ID, such as Wukong with "MonkeyKing", so that
  // mixing up the two fields would show.
  const struct {
    const char* key;
    const char* name;
    const char* id;
  } cases[] = {
      {"62", "Wukong", "MonkeyKing"}, {"20", "Nunu & Willump", "Nunu"},
      {"145", "Kai'Sa", "Kaisa"},     {"266", "Aatrox", "Aatrox"},
      {"36", "Dr. Mundo", "DrMundo"}, {"59", "Jarvan IV", "JarvanIV"},
  };
  for (const auto& c : cases) {
    auto it = champions->find(c.key);
    ASSERT_NE(it, champions->end()) << c.key;
    EXPECT_EQ(it->second.Name, c.name);
    EXPECT_EQ(it->second.ID, c.id);
    EXPECT_EQ(it->second.Key, c.key);
  }
  const models::Champion& wukong = champions->at("62");
  EXPECT_EQ(wukong.Version, "15.2.1");
  EXPECT_THAT(wukong.Tags, ElementsAre("Fighter", "Tank"));
  EXPECT_EQ(wukong.Image.X, 192);
  EXPECT_EQ(wukong.Stats.Hp, 610);
  EXPECT_EQ(wukong.Stats.Armorperlevel, 4.7);
  // Fractions given for integer stats leave them 0; the rest decodes.
  EXPECT_EQ(wukong.Stats.Hpregen, 0);          // 3.5
  EXPECT_EQ(wukong.Stats.Hpregenperlevel, 0);  // 0.65
  EXPECT_EQ(wukong.Stats.Mpregen, 8);
  EXPECT_EQ(wukong.Stats.Attackspeed, 0.69);

  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].path, "/cdn/15.2.1/data/en_US/champion.json");
}

TEST(DataDragonTest, VersionGoesIntoThePathUnchanged) {
  HttpsTestServer server(kCerts, "server", Reply(200, "{}"));
  // One client serves all four calls, so the record ends with four paths in call order. The body
  // {} has no data, which counts as success with an empty map; the empty version leaves two
  // slashes in a row in its path.
  DataDragonClient client = ClientFor(server);
  for (const char* version : {"lolpatch_3.7", "10.10.3216176", "0.151.101", ""}) {
    EXPECT_TRUE(client.GetChampionMapByKey(version));
  }
  std::vector<std::string> paths;
  for (const SeenRequest& req : server.seen()) paths.push_back(req.path);
  EXPECT_THAT(paths, ElementsAre("/cdn/lolpatch_3.7/data/en_US/champion.json",
                                 "/cdn/10.10.3216176/data/en_US/champion.json",
                                 "/cdn/0.151.101/data/en_US/champion.json",
                                 "/cdn//data/en_US/champion.json"));
}

TEST(DataDragonTest, ChampionListBodies) {
  const std::string kParseError = "Unable to parse champion list from GetChampionList response: ";
  // The rows mark the line between strict and lenient decoding. At the top level a wrong kind,
  // such as 5 for "type" or an array for "data", fails the whole call, while null leaves the field
  // empty. Inside "data" champions are read leniently, so "B":5 becomes an all-zero champion filed
  // under the empty key, next to "1".
  const struct {
    const char* label;
    int status;
    std::string body;
    std::optional<std::vector<std::string>> keys;  // nullopt: a parse error
  } cases[] = {
      {"null", 200, "null", std::vector<std::string>{}},
      {"no data", 200, R"({"type":"champion","version":"15.2.1"})", std::vector<std::string>{}},
      {"null data", 200, R"({"data":null,"type":null})", std::vector<std::string>{}},
      {"empty data", 200, R"({"data":{}})", std::vector<std::string>{}},
      {"error status, valid list", 404, R"({"data":{"A":{"key":"1"}}})",
       std::vector<std::string>{"1"}},
      {"key in another case", 200, R"({"DATA":{"A":{"KEY":"7"}}})", std::vector<std::string>{"7"}},
      {"member names are not keys", 200,
       R"({"data":{"Aatrox":{"key":"266"},"Ahri":{"key":"103"}}})",
       std::vector<std::string>{"103", "266"}},
      {"non-object entry under the empty key", 200, R"({"data":{"A":{"key":"1"},"B":5}})",
       std::vector<std::string>{"", "1"}},
      {"text after the value", 200, R"({"data":{}} garbage)", std::vector<std::string>{}},
      {"number for the type", 200, R"({"type":5,"data":{}})", std::nullopt},
      {"array for data", 200, R"({"data":[]})", std::nullopt},
      {"array body", 200, R"([{"data":{}}])", std::nullopt},
      {"malformed", 200, R"({"data":{"A":)", std::nullopt},
      {"error page", 500, "<html>oops</html>", std::nullopt},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(c.status, c.body));
    Result<ChampionMap> champions = ClientFor(server).GetChampionMapByKey("15.2.1");
    if (c.keys) {
      ASSERT_TRUE(champions) << c.label << ": " << champions.error().message();
      std::vector<std::string> keys;
      // The map iterates in ascending text order, so the expected keys are written sorted: ""
      // before "1", "103" before "266".
      for (const auto& [key, champion] : *champions) keys.push_back(key);
      EXPECT_EQ(keys, *c.keys) << c.label;
    } else {
      ASSERT_FALSE(champions) << c.label;
      EXPECT_THAT(champions.error().message(), StartsWith(kParseError)) << c.label;
    }
  }
}

// Either name is accepted for key "20" here; the next test pins down which one wins.
TEST(DataDragonTest, DuplicateKeysKeepOneChampion) {
  HttpsTestServer server(kCerts, "server", Reply(200, R"({"data":{
      "Nunu":{"key":"20","name":"Nunu & Willump"},
      "NunuOld":{"key":"20","name":"Nunu"},
      "Ahri":{"key":"103","name":"Ahri"}}})"));
  Result<ChampionMap> champions = ClientFor(server).GetChampionMapByKey("15.2.1");
  ASSERT_TRUE(champions);
  EXPECT_EQ(champions->size(), 2u);
  ASSERT_EQ(champions->count("20"), 1u);
  const std::string name = champions->at("20").Name;
  EXPECT_TRUE(name == "Nunu & Willump" || name == "Nunu") << name;
}

// The champion map is built while the list is read; it must be the map
// that BuildChampionMap makes from the decoded list, on the cases where the
// two could part: member names repeated (in one Data, and in a second member
// that also matches "data"), two names with one key (the later name wins,
// whatever the order in the body), whole numbers written as fractions, an
// entry that is not an object.
TEST(DataDragonTest, ChampionMapIsTheMapOfTheDecodedList) {
  // Equal member names collapse first, the last value winning: Ahri keeps the entry with attack 3,
  // and Zed the one from "Data" with hp 654. Then champions are entered in name order, so for key
  // "20" Nunu replaces Aatrox although Aatrox stands later in the body.
  HttpsTestServer server(kCerts, "server", Reply(200, R"({"data":{
      "Zed":{"key":"238","name":"Zed"},
      "Ahri":{"key":"103","name":"first Ahri"},
      "Nunu":{"key":"20","name":"Nunu & Willump","tags":["Tank",7]},
      "Ahri":{"key":"103","name":"Ahri","info":{"attack":3}},
      "Bard":5},
      "Data":{"Aatrox":{"key":"20","name":"Aatrox as Nunu"},"Zed":{"key":"238","name":"Zed again","stats":{"hp":654.0,"armor":32.5}}}})"));
  const DataDragonClient client = ClientFor(server);
  // Two separate requests get the same canned body, so both ways start from equal input.
  Result<ChampionMap> streamed = client.GetChampionMapByKey("15.2.1");
  Result<models::ChampionListUnformatted> list = client.GetUnformattedChampionList("15.2.1");
  ASSERT_TRUE(streamed) << streamed.error().message();
  ASSERT_TRUE(list) << list.error().message();
  Result<ChampionMap> built = BuildChampionMap(*list);
  ASSERT_TRUE(built);
  // Writes one line per entry. The key appears twice, from the map and from the champion, so an
  // entry filed under the wrong key would show; brackets make an empty tag visible.
  auto describe = [](const ChampionMap& map) {
    std::vector<std::string> lines;
    for (const auto& [key, c] : map) {
      std::string tags;
      for (const std::string& tag : c.Tags) tags += "[" + tag + "]";
      lines.push_back(key + " " + c.Key + " " + c.Name + " " + std::to_string(c.Stats.Hp) + " " +
                      std::to_string(c.Stats.Armor) + " " + std::to_string(c.Info.Attack) + " " +
                      tags);
    }
    return lines;
  };
  EXPECT_EQ(describe(*streamed), describe(*built));
  // Literal lines are needed as well, since the comparison above would also hold if both ways went
  // wrong alike. The first line is Bard's: three empty texts leave three spaces before the zeros.
  // Zed's armor of 32.5 reads as 0, and the 7 among Nunu's tags as [].
  EXPECT_THAT(describe(*streamed),
              ElementsAre("   0 0 0 ", "103 103 Ahri 0 0 3 ", "20 20 Nunu & Willump 0 0 0 [Tank][]",
                          "238 238 Zed again 654 0 0 "));
}

TEST(DataDragonTest, NewDataDragonClientTakesAddressAndBundle) {
  EXPECT_EQ(NewDataDragonClient({}).base_url(), "https://ddragon.leagueoflegends.com/");
  HttpsTestServer server(kCerts, "server", Reply(200, R"(["15.2.1"])"));
  DataDragonOptions options;
  options.base_url = server.base_url();
  // Trust::System gets the path of a certificate file here, whereas ClientFor hands Trust::Anchor
  // the file's contents. The request below succeeds only if that file is used.
  options.trust = http::Trust::System(kCerts + "/ca.pem");
  DataDragonClient client = NewDataDragonClient(std::move(options));
  EXPECT_EQ(client.base_url(), server.base_url());
  Result<Version> version = client.GetMostRecentVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_EQ(*version, "15.2.1");
}

}  // namespace
}  // namespace orvik::datadragon
