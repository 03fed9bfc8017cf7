// Real answers of the game client and the static-data service, decoded
// generically and into records.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/parse.h"
#include "json/record.h"
#include "json/writer.h"

namespace orvik::json::fixtures {

// ChampionID is a double, so a form such as 236.0 would decode too, which a strict int64_t field
// refuses.
struct Selection {
  double ChampionID = 0;
  std::string SummonerInternalName;
};

// The sizes stay generic values, so their elements may be of any kind without failing the decode.
struct QueueRecord {
  int64_t ID = 0;
  std::vector<Value> AllowablePremadeSizes;
  std::string GameMode;
};

// GameID needs 64 bits: 8709264597 from one of the sessions is above the unsigned 32-bit maximum
// of 4294967295.
struct GameDataRecord {
  int64_t GameID = 0;
  std::vector<Selection> PlayerChampionSelections;
  QueueRecord Queue;
};

struct Session {
  GameDataRecord GameData;
  std::string Phase;
};

}  // namespace orvik::json::fixtures

namespace orvik::json {

using fixtures::GameDataRecord;
using fixtures::QueueRecord;
using fixtures::Selection;
using fixtures::Session;

// An explicit specialization must be declared before anything would instantiate it, so inner
// records come before the records that hold them. Keys absent from a table are skipped, so a
// struct need not cover the whole document.
template <>
struct RecordTraits<Selection> {
  static const FieldTable<Selection>& Fields() {
    static const FieldTable<Selection> table{
        Field("championId", &Selection::ChampionID),
        Field("summonerInternalName", &Selection::SummonerInternalName),
    };
    return table;
  }
};

template <>
struct RecordTraits<QueueRecord> {
  static const FieldTable<QueueRecord>& Fields() {
    static const FieldTable<QueueRecord> table{
        Field("id", &QueueRecord::ID),
        Field("allowablePremadeSizes", &QueueRecord::AllowablePremadeSizes),
        Field("gameMode", &QueueRecord::GameMode),
    };
    return table;
  }
};

template <>
struct RecordTraits<GameDataRecord> {
  static const FieldTable<GameDataRecord>& Fields() {
    static const FieldTable<GameDataRecord> table{
        Field("gameId", &GameDataRecord::GameID),
        Field("playerChampionSelections", &GameDataRecord::PlayerChampionSelections),
        Field("queue", &GameDataRecord::Queue),
    };
    return table;
  }
};

template <>
struct RecordTraits<Session> {
  static const FieldTable<Session>& Fields() {
    static const FieldTable<Session> table{
        Field("gameData", &Session::GameData),
        Field("phase", &Session::Phase),
    };
    return table;
  }
};

namespace {

// Binary mode keeps the bytes as stored. A missing file yields an empty text and a recorded
// failure; gtest's ASSERT macros need a function returning void, so this one goes on and the
// caller's own check of the parse result ends the test.
std::string ReadTestData(const std::string& name) {
  std::ifstream in(std::string(ORVIK_TESTDATA_DIR) + "/" + name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_FALSE(content.str().empty()) << name;
  return content.str();
}

TEST(TestDataTest, ChampionCatalogueGenerically) {
  Result<Value> catalogue = Parse(ReadTestData("ddragon/champion.json"), Mode::kStream);
  ASSERT_TRUE(catalogue.has_value()) << catalogue.error().message();
  EXPECT_EQ(catalogue->Find("version")->as_string(), "15.2.1");
  // Refers into the catalogue, which therefore must not be changed or moved while data and aatrox
  // are in use.
  const Value::Object& data = catalogue->Find("data")->as_object();
  EXPECT_EQ(data.size(), 170u);
  const Value& aatrox = data.at("Aatrox");
  EXPECT_EQ(aatrox.Find("key")->as_string(), "266");
  EXPECT_EQ(aatrox.Find("stats")->Find("attackspeed")->as_number(), 0.651);
  EXPECT_EQ(data.at("Nunu").Find("name")->as_string(), "Nunu & Willump");

  // The canonical form is stable: encoding what it decodes to gives it back.
  Result<std::string> encoded = Encode(*catalogue);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_NE(encoded->find(R"("name":"Nunu \u0026 Willump")"), std::string::npos);
  Result<Value> again = Parse(*encoded, Mode::kWholeText);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(*again == *catalogue);
  EXPECT_EQ(*Encode(*again), *encoded);
}

TEST(TestDataTest, GameflowSessions) {
  struct Case {
    const char* file;
    const char* phase;
    int64_t queue;
    int64_t game_id;
    double first_champion;
  };
  // A game_id of 0 marks a session whose game id and champion are not checked; it does not claim
  // that the file contains 0.
  const Case cases[] = {
      {"lcu/gameflow-session.inprogress-aram-450.json", "InProgress", 450, 8709264597, 236},
      {"lcu/gameflow-session.endofgame-430.json", "EndOfGame", 430, 0, 0},
      {"lcu/gameflow-session.inprogress-urf-1900.json", "InProgress", 1900, 0, 0},
  };
  for (const Case& c : cases) {
    std::string body = ReadTestData(c.file);
    Result<Value> generic = Parse(body, Mode::kStream);
    ASSERT_TRUE(generic.has_value()) << c.file;
    EXPECT_EQ(generic->Find("phase")->as_string(), c.phase);

    Session session;
    Status status = DecodeRecord(body, Mode::kStream, &session);
    ASSERT_TRUE(status.has_value()) << c.file << ": " << status.error().message();
    EXPECT_EQ(session.Phase, c.phase);
    EXPECT_EQ(session.GameData.Queue.ID, c.queue);
    if (c.game_id != 0) {
      EXPECT_EQ(session.GameData.GameID, c.game_id);
      // Stops the test before index 0 would be read from an empty list.
      ASSERT_FALSE(session.GameData.PlayerChampionSelections.empty());
      EXPECT_EQ(session.GameData.PlayerChampionSelections[0].ChampionID, c.first_champion);
      // Compared byte by byte, so this source has to be compiled with UTF-8 string literals.
      EXPECT_EQ(session.GameData.PlayerChampionSelections[0].SummonerInternalName,
                "刀妹说月男梨花香");
    }
  }
}

}  // namespace
}  // namespace orvik::json
