/*
 * Sends LoLClient's requests over HTTPS to a local test server and checks both ends: the result or
 * error text the caller gets, and the requests the server recorded. Most tests give an
 * HttpsTestServer one canned Reply, point ClientFor at its port and run one operation. The patch
 * tests need a client whose answers change between requests, so they use SettingsEndpoint, which
 * counts GETs and PATCHes and can keep the body it was sent. Pauses go through an injected
 * SleepFn, so fifty attempts wait for nothing. Where a test counts log lines, its LogCapture is
 * created before the call that logs them.
 */
#include "lolclient/lolclient.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/https_server_for_test.h"
#include "plog/log_capture_for_test.h"

namespace orvik::lolclient {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HttpsTestServer;
using ::testing::IsEmpty;
using testing::ReadTestFile;
using testing::Reply;
using testing::SeenRequest;
using ::testing::StartsWith;

// ORVIK_TESTDATA_DIR has to be defined as a string literal, because it is joined to the next
// literal at compile time.
const std::string kCerts = ORVIK_TESTDATA_DIR "/certs";
const std::string kLcu = ORVIK_TESTDATA_DIR "/lcu/";
// The closing slash is part of the contract: the operation paths have no leading slash and are
// simply appended to this address.
constexpr char kClientURL[] = "https://127.0.0.1:%s/";

using plog::LogCapture;

// Records the pauses instead of sleeping.
struct SleepLog {
  // Guards `pauses` while the client calls the pause function. The tests read `pauses` without the
  // lock, which holds only because they do so after the patch call has returned.
  std::mutex mu;
  // One entry for each pause, in call order. An empty list is how a test shows that the first
  // attempt settled the matter.
  std::vector<std::chrono::seconds> pauses;

  // The returned function keeps a pointer to this object, so the SleepLog must outlive the client
  // that got it. The mutex makes the struct impossible to copy, so that pointer cannot end up
  // meaning a different log.
  SleepFn Fn() {
    return [this](std::chrono::seconds d) {
      std::lock_guard<std::mutex> lock(mu);
      pauses.push_back(d);
    };
  }
};

// Builds a client that trusts only the test authority. The port is text rather than a number so
// that tests can pass one that does not parse.
std::shared_ptr<LoLClient> ClientFor(const std::string& port, const std::string& token = "tok",
                                     SleepFn sleep = {}) {
  LoLClientOptions options;
  // The certificate named "server" chains to this authority and the one named "other-server" does
  // not; the tests choose between accepted and refused connections by that name.
  options.ca_pem = ReadTestFile(kCerts + "/ca.pem");
  // An empty SleepFn would mean a real sleep, so it is replaced here. A test that passes no
  // `sleep` thereby asserts that the operation does not pause at all: the first pause fails it.
  options.sleep =
      sleep ? std::move(sleep) : [](std::chrono::seconds) { ADD_FAILURE() << "unexpected pause"; };
  return NewLoLClient(token, kClientURL, port, std::move(options));
}

TEST(LoLClientTest, UrlHasThePortInPlaceOfThePlaceholder) {
  // Only the address is looked at, so no server is needed: building a client sends nothing.
  EXPECT_EQ(NewLoLClient("t", "https://127.0.0.1:%s/", "54321")->url(), "https://127.0.0.1:54321/");
  // Not validated here: a bad port shows in the first request.
  EXPECT_EQ(NewLoLClient("t", "https://127.0.0.1:%s/", "12a4")->url(), "https://127.0.0.1:12a4/");
}

TEST(LoLClientTest, SendsBasicAuthorizationOfRiotAndThePasswordOnly) {
  // An empty object is enough for success: with no members to read, the Summoner keeps its initial
  // values.
  HttpsTestServer server(kCerts, "server", Reply(200, "{}"));
  // The lengths exercise each kind of base64 padding. With the 5 bytes of "riot:" in front, the
  // passwords give 5, 11, 22 and 27 bytes, so the headers end in one "=", one, two and none. The
  // second password has colons of its own, which must go through as they are. The third has
  // multi-byte characters and a last byte that is not valid UTF-8, so the password must be encoded
  // as raw bytes; its header also shows the "+" and "/" of the standard alphabet.
  const struct {
    std::string password;
    std::string header;
  } cases[] = {
      {"", "Basic cmlvdDo="},
      {"pa:ss:", "Basic cmlvdDpwYTpzczo="},
      {"p\xc3\xa4ssw\xc3\xb6rd\xe5\xaf\x86\xe7\xa0\x81\xff",
       "Basic cmlvdDpww6Rzc3fDtnJk5a+G56CB/w=="},
      {"abcdefghijklmnopqrstuv", "Basic cmlvdDphYmNkZWZnaGlqa2xtbm9wcXJzdHV2"},
  };
  // Each password needs a client of its own, because the token is fixed at construction. The
  // server is shared, so its record keeps the order of the table.
  for (const auto& c : cases) {
    ASSERT_TRUE(ClientFor(server.port_text(), c.password)->GetCurrentSummoner());
  }
  const std::vector<SeenRequest> seen = server.seen();
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same `i`.
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].Header("Authorization"), cases[i].header);
    EXPECT_EQ(seen[i].headers.count("Authorization"), 1u);
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].path, "/lol-summoner/v1/current-summoner");
    EXPECT_FALSE(seen[i].HasHeader("Content-Type"));
    // curl sends an Accept header by default, so its absence shows that the client takes it out on
    // purpose.
    EXPECT_FALSE(seen[i].HasHeader("Accept"));
  }
}

TEST(LoLClientTest, DecodesTodaysAndLegacyCurrentSummoner) {
  HttpsTestServer today(kCerts, "server", Reply(200, ReadTestFile(kLcu + "current-summoner.json")));
  Result<summoner::Summoner> s = ClientFor(today.port_text())->GetCurrentSummoner();
  ASSERT_TRUE(s) << s.error().message();
  // In today's answer the name is empty and the puuid identifies the player; in the legacy answer
  // below the names are filled in.
  EXPECT_EQ(s->InternalName, "");
  EXPECT_EQ(s->Puuid, "11111111-1111-1111-1111-111111111111");
  // This id is larger than 2147483647, so it would not fit a signed 32-bit field.
  EXPECT_EQ(s->AccountID, 4001472220);
  EXPECT_EQ(s->RerollPoints.PointsToReroll, 130);
  EXPECT_EQ(s->XpUntilNextLevel, 3072);

  HttpsTestServer legacy(kCerts, "server",
                         Reply(200, ReadTestFile(kLcu + "current-summoner.legacy.json")));
  // The legacy server has its own port and therefore its own client; only the result variable is
  // used again.
  s = ClientFor(legacy.port_text())->GetCurrentSummoner();
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->InternalName, "咸鱼养殖塘");
  EXPECT_EQ(s->DisplayName, "咸鱼养殖塘");
  EXPECT_EQ(s->SummonerLevel, 620);
  EXPECT_EQ(s->RerollPoints.NumberOfRolls, 2);
}

TEST(LoLClientTest, CurrentSummonerBodies) {
  // Only this prefix is fixed text. What follows comes from the JSON decoder, so the test asks for
  // its presence and not for its wording.
  const std::string kDecodeError =
      "Error decoding Summoner object from GetCurrentSummoner response: ";
  // The status plays no part here: the 404 row succeeds because its body is an object with no
  // member the Summoner knows. Only the first JSON value is read, so trailing garbage passes while
  // a missing closing brace fails. 9223372036854775808 is one more than a signed 64-bit integer
  // can hold, and it fails instead of wrapping. One wrong value, even in a nested record, fails
  // the whole decode.
  const struct {
    const char* label;
    int status;
    std::string body;
    std::string internal_name;  // when it decodes
    bool ok;
  } cases[] = {
      {"404 error object", 404,
       R"({"errorCode":"RPC_ERROR","httpStatus":404,"implementationDetails":{},"message":"No active delegate"})",
       "", true},
      {"key in another case", 200, R"({"InternalName":"Faker"})", "Faker", true},
      {"text after the object", 200, R"({"internalName":"a"} trailing [garbage)", "a", true},
      {"null body", 200, "null", "", true},
      {"number for a text", 200, R"({"internalName":5,"accountId":1,"puuid":"p"})", "", false},
      {"fraction for an integer", 200, R"({"internalName":"a","accountId":1.5})", "", false},
      {"integer too large", 200, R"({"accountId":9223372036854775808})", "", false},
      {"array for the record", 200, R"([{"internalName":"a"}])", "", false},
      {"wrong kind in a nested record", 200, R"({"rerollPoints":{"maxRolls":"2"}})", "", false},
      {"empty body", 200, "", "", false},
      {"malformed", 200, R"({"internalName":"a")", "", false},
  };
  for (const auto& c : cases) {
    // A Reply is fixed for the life of its server, so each case starts a new one.
    HttpsTestServer server(kCerts, "server", Reply(c.status, c.body));
    Result<summoner::Summoner> s = ClientFor(server.port_text())->GetCurrentSummoner();
    if (c.ok) {
      ASSERT_TRUE(s) << c.label << ": " << s.error().message();
      EXPECT_EQ(s->InternalName, c.internal_name) << c.label;
    } else {
      ASSERT_FALSE(s) << c.label;
      EXPECT_THAT(s.error().message(), StartsWith(kDecodeError)) << c.label;
      // A message no longer than the prefix would mean that the decoder's cause was lost.
      EXPECT_GT(s.error().message().size(), kDecodeError.size()) << c.label;
    }
  }
}

TEST(LoLClientTest, ErrorBodyGivesSummonerWithEveryFieldAtItsInitialValue) {
  HttpsTestServer server(
      kCerts, "server",
      Reply(
          404,
          R"({"errorCode":"RESOURCE_NOT_FOUND","httpStatus":404,"message":"Invalid URI format"})"));
  // The call succeeds although the status is 404, so a caller cannot tell "no summoner" from the
  // result alone and has to look at the fields. GetGameSession, by contrast, does look at the
  // status.
  Result<summoner::Summoner> s = ClientFor(server.port_text())->GetCurrentSummoner();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->AccountID, 0);
  EXPECT_EQ(s->DisplayName, "");
  EXPECT_EQ(s->InternalName, "");
  EXPECT_FALSE(s->NameChangeFlag);
  EXPECT_EQ(s->Puuid, "");
  EXPECT_EQ(s->RerollPoints.CurrentPoints, 0);
  EXPECT_EQ(s->SummonerLevel, 0);
}

// Each operation, run against `client`, giving its error text (or "").
struct Operation {
  // Must be spelled as in the operation's messages, because the two tests below build the expected
  // prefix from it.
  const char* name;
  // Gives back text instead of a Result so that operations with different result types fit in one
  // list.
  std::function<std::string(const LoLClient&)> run;
};

// The operations whose creation and sending failures are checked together. An operation added here
// is covered by both tests below; saving, the ready question and champion select are not in the
// list.
std::vector<Operation> AllOperations() {
  // Generic because the operations return different Result types and a Status; each converts to
  // bool and has error().
  auto message = [](const auto& result) {
    return result ? std::string() : result.error().message();
  };
  // The lambdas capture `message` by value, since they are run after this function has returned.
  return {
      {"GetCurrentSummoner", [=](const LoLClient& c) { return message(c.GetCurrentSummoner()); }},
      {"GetGameSession", [=](const LoLClient& c) { return message(c.GetGameSession()); }},
      {"GetGameSettings", [=](const LoLClient& c) { return message(c.GetGameSettings()); }},
      {"PatchGameSettings",
       [=](const LoLClient& c) {
         return message(c.PatchGameSettings(gamesettings::NewGameSettings()));
       }},
  };
}

TEST(LoLClientTest, PortWithALetterFailsEveryOperationWithItsCreationMessage) {
  HttpsTestServer server(kCerts, "server", Reply(200, "{}"));
  // Appending a letter to a port that is really listening matters: code that read just the leading
  // digits would reach the server, and the check at the end would show it.
  auto client = ClientFor(server.port_text() + "x");
  for (const Operation& op : AllOperations()) {
    const std::string prefix = std::string("Error creating ") + op.name + " request: ";
    const std::string error = op.run(*client);
    EXPECT_THAT(error, StartsWith(prefix)) << op.name;
    EXPECT_GT(error.size(), prefix.size()) << op.name;
  }
  // The address is parsed before anything is sent, so a creation failure leaves no trace on the
  // server.
  EXPECT_TRUE(server.seen().empty());
}

TEST(LoLClientTest, CertificateOfAnotherAuthorityFailsWithTheSendingMessage) {
  // A working server whose certificate comes from an authority other than the one ClientFor
  // trusts.
  HttpsTestServer server(kCerts, "other-server", Reply(200, "{}"));
  auto client = ClientFor(server.port_text());
  for (const Operation& op : AllOperations()) {
    const std::string prefix = std::string("Error performing ") + op.name + " request: ";
    const std::string error = op.run(*client);
    EXPECT_THAT(error, StartsWith(prefix)) << op.name;
    EXPECT_GT(error.size(), prefix.size()) << op.name;
  }
  // The TLS handshake fails before any HTTP is written, so the Authorization header with the
  // password does not reach a server that could not prove itself.
  EXPECT_TRUE(server.seen().empty());
}

TEST(LoLClientTest, RealSessionsDecodeWithTheirPhases) {
  // The end-of-game file is expected to give Phase_UNKNOWN and still to decode in full: teams,
  // selections and the player's champion are checked for it as for the running games.
  const struct {
    const char* file;
    int phase;
    const char* game_mode;
    std::size_t selections;
    const char* name;  // a player of the game
    // Text, not a number, because GetChampionNumberForSummoner returns the champion's number as
    // text.
    const char* champion;
  } cases[] = {
      {"gameflow-session.endofgame-430.json", game::Phase_UNKNOWN, "CLASSIC", 10, "7月份丶", "11"},
      {"gameflow-session.inprogress-aram-450.json", game::Phase_IN_PROGRESS, "ARAM", 10, "HYPOXISA",
       "113"},
      {"gameflow-session.inprogress-urf-1900.json", game::Phase_IN_PROGRESS, "URF", 10,
       "谁奔向我就爱谁", "91"},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(200, ReadTestFile(kLcu + c.file)));
    Result<game::Game> game = ClientFor(server.port_text())->GetGameSession();
    ASSERT_TRUE(game) << c.file << ": " << game.error().message();
    EXPECT_EQ(game->GetPhase(), c.phase) << c.file;
    EXPECT_EQ(game->Map.GameMode, c.game_mode) << c.file;
    EXPECT_EQ(game->GameData.PlayerChampionSelections.size(), c.selections) << c.file;
    EXPECT_FALSE(game->GameData.TeamOne.empty()) << c.file;
    EXPECT_FALSE(game->GameData.TeamTwo.empty()) << c.file;
    EXPECT_NE(game->GameData.GameID, 0) << c.file;
    LogCapture log;
    // The second argument is the puuid. Leaving it empty makes the lookup go by name, which these
    // recorded sessions still carry.
    EXPECT_EQ(game->GetChampionNumberForSummoner(c.name, ""), c.champion) << c.file;
    const std::vector<SeenRequest> seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/lol-gameflow/v1/session");
  }
}

TEST(LoLClientTest, SessionDetails) {
  HttpsTestServer server(
      kCerts, "server",
      Reply(200, ReadTestFile(kLcu + "gameflow-session.inprogress-urf-1900.json")));
  Result<game::Game> game = ClientFor(server.port_text())->GetGameSession();
  ASSERT_TRUE(game);
  EXPECT_EQ(game->GameClient.ObserverServerPort, 8088);
  EXPECT_EQ(game->GameData.Queue.ID, 1900);
  // A value of this size needs a 64-bit field.
  EXPECT_EQ(game->GameData.Queue.LastToggledOnTime, 1706492357542);
  EXPECT_EQ(game->GameData.Queue.GameTypeConfig.MaxAllowableBans, 6);
  EXPECT_EQ(game->GameData.Queue.AllowablePremadeSizes.size(), 5u);
  EXPECT_TRUE(game->GameData.Queue.QueueRewards.IsXpEnabled);
  EXPECT_EQ(game->GameData.TeamOne[0].Puuid, "01399db1-b2cf-52a0-b2fe-ede8bdfe71c9");
  // SelectedPosition is a generic JSON value, not a string, so it has to be compared with a
  // json::Value.
  EXPECT_EQ(game->GameData.TeamOne[0].SelectedPosition, json::Value("NONE"));
  EXPECT_EQ(game->GameData.TeamTwo[0].SummonerName, "海亦灬念桃");
  EXPECT_EQ(game->GameDodge.State, "Invalid");
  EXPECT_EQ(game->Map.ID, 11);
}

TEST(LoLClientTest, SessionBodies) {
  const std::string kDecodeError = "Error decoding Game object from GetGameSession response: ";
  // A 404 gives a Game without a phase, which GetPhase reports as Phase_NO_GAME. Typed fields are
  // strict at any depth: a quoted id or 11.5 for an integer fails the whole session. The "empty
  // record" takes an object with any members but not an array, and the generic fields of a team
  // member take text, objects and booleans alike.
  const struct {
    const char* label;
    int status;
    std::string body;
    bool ok;
    // Read only when `ok` is true; the failing rows put 0 here as a filler.
    int phase;
  } cases[] = {
      {"no session", 404,
       R"({"errorCode":"RPC_ERROR","httpStatus":404,"message":"No active delegate"})", true,
       game::Phase_NO_GAME},
      {"text for the game id", 200, R"({"phase":"InProgress","gameData":{"gameId":"8709264597"}})",
       false, 0},
      {"fraction in the queue", 200,
       R"({"phase":"InProgress","gameData":{"queue":{"mapId":11.5}}})", false, 0},
      {"text for a champion id", 200,
       R"({"phase":"InProgress","gameData":{"playerChampionSelections":[{"championId":"266"}]}})",
       false, 0},
      {"object for an empty record", 200,
       R"({"phase":"Lobby","map":{"categorizedContentBundles":{"a":[1,{"b":2}]}}})", true,
       game::Phase_LOBBY},
      {"array for an empty record", 200,
       R"({"phase":"Lobby","map":{"categorizedContentBundles":[]}})", false, 0},
      {"generic fields take any kind", 200,
       R"({"phase":"ChampSelect","gameData":{"teamTwo":[{"championId":"x","role":{"r":[null]},"spell1Id":true}]}})",
       true, game::Phase_CHAMP_SELECT},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(c.status, c.body));
    Result<game::Game> game = ClientFor(server.port_text())->GetGameSession();
    if (c.ok) {
      ASSERT_TRUE(game) << c.label << ": " << game.error().message();
      EXPECT_EQ(game->GetPhase(), c.phase) << c.label;
    } else {
      ASSERT_FALSE(game) << c.label;
      EXPECT_THAT(game.error().message(), StartsWith(kDecodeError)) << c.label;
    }
  }
}

// An error answer of a client that is busy or starting is a failed read,
// not "no game": it must not end a game in progress.
TEST(LoLClientTest, SessionErrorAnswersOtherThan404Fail) {
  // The body is a valid JSON object, so it would decode without error into a Game with no phase.
  // Only the status check keeps these answers from looking like "no game".
  const std::string kBody =
      R"({"errorCode":"RPC_ERROR","httpStatus":500,"message":"Internal error"})";
  // 302 and 401 stand beside the server errors to show that the rule is "not 2xx and not 404", not
  // merely "5xx".
  for (int status : {500, 503, 401, 302}) {
    HttpsTestServer server(kCerts, "server", Reply(status, kBody));
    Result<game::Game> game = ClientFor(server.port_text())->GetGameSession();
    ASSERT_FALSE(game) << status;
    EXPECT_THAT(game.error().message(),
                StartsWith("GetGameSession response code is not 2xx: " + std::to_string(status)));
  }
}

TEST(LoLClientTest, SessionPuuidSelectsThePlayersOwnPick) {
  // Today's shape: names empty, puuids in the selections.
  HttpsTestServer server(kCerts, "server", Reply(200, R"({"phase":"InProgress","gameData":{
    "playerChampionSelections":[
      {"championId":103,"summonerInternalName":"","puuid":"someone-else"},
      {"championId":266,"summonerInternalName":"","puuid":"11111111-1111-1111-1111-111111111111"}]}})"));
  Result<game::Game> game = ClientFor(server.port_text())->GetGameSession();
  ASSERT_TRUE(game);
  LogCapture log;
  // The player's entry is the second one, so a lookup that just took the first selection would
  // give 103 and fail.
  EXPECT_EQ(game->GetChampionNumberForSummoner("", "11111111-1111-1111-1111-111111111111"), "266");
  // Both entries have an empty summonerInternalName. An empty name must not count as equal to it,
  // or a player who is not identified would be given somebody's champion.
  EXPECT_EQ(game->GetChampionNumberForSummoner("", ""), "");
}

// Builds a settings document from JSON text for use as input or as an expected value. It cannot
// give "no document": the text "null" counts as a failure here, so tests pass std::nullopt for
// that.
gamesettings::GameSettings Doc(const std::string& json_text) {
  auto decoded = gamesettings::DecodeGameSettings(json_text, json::Mode::kWholeText);
  // EXPECT rather than ASSERT, because an ASSERT returns without a value and cannot be used in
  // this function. On failure the test is marked as failed and goes on with an empty document.
  EXPECT_TRUE(decoded && decoded->has_value()) << json_text;
  return decoded && decoded->has_value() ? **decoded : gamesettings::GameSettings{};
}

TEST(LoLClientTest, GameSettingsBodies) {
  const std::string kDecodeError =
      "Error decoding GameSettings object from GetGameSettings response: ";
  // "null" and "{}" both succeed but mean different things: no document, and a document without
  // sections. The text after a document may even be broken JSON, since only the first value is
  // read. One section of the wrong kind fails the document as a whole, so section A of that row is
  // not handed out by itself.
  const struct {
    const char* label;
    std::string body;
    bool ok;
    bool has_document;
  } cases[] = {
      {"real settings", ReadTestFile(kLcu + "input-settings.json"), true, true},
      {"empty document", "{}", true, true},
      {"null gives no document", "null", true, false},
      {"text after the document", R"({"A":{"b":1}} {"x")", true, true},
      {"top-level array", R"([{"A":{}}])", false, false},
      {"section holding a number", R"({"A":{"b":1},"B":2})", false, false},
      {"empty body", "", false, false},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(200, c.body));
    auto settings = ClientFor(server.port_text())->GetGameSettings();
    if (c.ok) {
      ASSERT_TRUE(settings) << c.label << ": " << settings.error().message();
      EXPECT_EQ(settings->has_value(), c.has_document) << c.label;
    } else {
      ASSERT_FALSE(settings) << c.label;
      EXPECT_THAT(settings.error().message(), StartsWith(kDecodeError)) << c.label;
    }
    // Holds for the failing rows too: a body that does not decode is not asked for a second time.
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].path, "/lol-game-settings/v1/input-settings");
  }
}

TEST(LoLClientTest, RealSettingsKeepTheirSections) {
  HttpsTestServer server(kCerts, "server", Reply(200, ReadTestFile(kLcu + "input-settings.json")));
  auto settings = ClientFor(server.port_text())->GetGameSettings();
  ASSERT_TRUE(settings && settings->has_value());
  // Recorded sections must survive decoding under their own names, because a document that lost
  // one would be written back without it.
  for (const char* section : {"GameEvents", "HUDEvents", "Quickbinds", "ShopEvents", "Swarm"}) {
    EXPECT_EQ((*settings)->count(section), 1u) << section;
  }
}

TEST(LoLClientTest, PatchSendsTheCanonicalBodyWithLengthAndNoContentType) {
  HttpsTestServer server(kCerts, "server", Reply(200, ""));
  auto client = ClientFor(server.port_text());
  // The real document is over 1 KB, where curl would otherwise ask for
  // "Expect: 100-continue".
  const gamesettings::GameSettings real = Doc(ReadTestFile(kLcu + "input-settings.json"));
  // The expected text comes from the same encoder the client uses, so this row checks transport
  // and not format. The format itself is pinned by the literal text of the first row.
  const std::string real_body = *gamesettings::EncodeGameSettings(real);
  // Guards the test itself: with a smaller body curl would not add "Expect", and the check for
  // that header would pass without proving anything.
  ASSERT_GT(real_body.size(), 1024u);
  // Canonical order is by byte value, so "B" comes before "a" and "a" before "b", and the keys
  // inside a section are sorted in the same way. A null section stays in the body as null and is
  // not dropped.
  const struct {
    std::optional<gamesettings::GameSettings> doc;
    std::string body;
  } cases[] = {
      {Doc(R"({"b":{"z":"[x]","a":true},"a":null,"B":{"k":0.5}})"),
       R"({"B":{"k":0.5},"a":null,"b":{"a":true,"z":"[x]"}})"},
      {std::nullopt, "null"},
      {gamesettings::NewGameSettings(), "{}"},
      {real, real_body},
  };
  for (const auto& c : cases) {
    Status patched = client->PatchGameSettings(c.doc);
    EXPECT_TRUE(patched) << patched.error().message();
  }
  const std::vector<SeenRequest> seen = server.seen();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "PATCH");
    EXPECT_EQ(seen[i].path, "/lol-game-settings/v1/input-settings");
    EXPECT_EQ(seen[i].body, cases[i].body);
    // The length counts the bytes of the encoded text: 4 for "null" and 2 for "{}".
    EXPECT_EQ(seen[i].Header("Content-Length"), std::to_string(cases[i].body.size()));
    EXPECT_FALSE(seen[i].HasHeader("Content-Type"));
    EXPECT_FALSE(seen[i].HasHeader("Expect"));
    // The same value on each request, since they share one client with ClientFor's default
    // password.
    EXPECT_EQ(seen[i].Header("Authorization"), "Basic cmlvdDp0b2s=");
  }
}

TEST(LoLClientTest, PatchSucceedsOnlyOnStatus200) {
  // 201 and 204 are failures here although they are 2xx. SaveGameSettings is more lenient and
  // accepts 204.
  const struct {
    int status;
    std::string error;
  } cases[] = {
      {200, ""},
      {204, "PatchGameSettings response code is not 200: 204 No Content"},
      {201, "PatchGameSettings response code is not 200: 201 Created"},
      {404, "PatchGameSettings response code is not 200: 404 Not Found"},
      {500, "PatchGameSettings response code is not 200: 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    HttpsTestServer server(kCerts, "server", Reply(c.status, "{}"));
    Status patched = ClientFor(server.port_text())->PatchGameSettings(Doc(R"({"a":{}})"));
    EXPECT_EQ(patched ? std::string() : patched.error().message(), c.error);
  }
}

// A stand-in for the client's settings endpoint. GET answers `state` (or
// whatever `get_override` says for that GET); PATCH answers `patch_status`
// and, when `apply` is set, replaces `state` with the body.
class SettingsEndpoint {
 public:
  // Raw text, sent to the client as it stands. The handler reads the public fields at each
  // request, so a test may set them after the server has started but should do so before it sends
  // anything.
  std::string state = R"({"GameEvents":{"evtCast":"[q]"},"HUDEvents":{"evtShow":"[c]"}})";
  // The default is a client that acknowledges a PATCH and ignores it.
  bool apply = false;
  // Changes only the answer. With `apply` set the body is stored even when this status makes the
  // PATCH fail.
  int patch_status = 200;
  // GET number (1-based) -> body to answer instead of `state`.
  std::function<std::optional<std::string>(int)> get_override;

  // The handler keeps a pointer to this object, so the endpoint must be declared before its
  // server: locals are destroyed in reverse order, and the server then stops first.
  HttpsTestServer::Handler Handler() {
    return [this](const SeenRequest& req, httplib::Response& res) {
      // Held for the whole request, including the call of `get_override`. An override must
      // therefore not call patches() or gets(), which lock the same mutex and would deadlock.
      std::lock_guard<std::mutex> lock(mu_);
      if (req.method == "PATCH") {
        // Counted before the status is set, so refused PATCHes are included.
        ++patches_;
        if (apply) state = req.body;
        res.status = patch_status;
        return;
      }
      // Counted before the override runs, so the first GET passes 1 to it. Anything that is not a
      // PATCH ends up here.
      ++gets_;
      // An override that returns nullopt falls back to `state`, so a test needs to name only the
      // GETs it wants to change.
      std::optional<std::string> body = get_override ? get_override(gets_) : std::nullopt;
      res.set_content(body ? *body : state, "application/json");
    };
  }

  int patches() {
    std::lock_guard<std::mutex> lock(mu_);
    return patches_;
  }
  int gets() {
    std::lock_guard<std::mutex> lock(mu_);
    return gets_;
  }

 private:
  std::mutex mu_;
  int patches_ = 0;
  int gets_ = 0;
};

TEST(PatchGameSettingsMultipleTest, ClientTakesThePatchAtOnce) {
  SettingsEndpoint endpoint;
  // Needed for the last check only: both answers that matter are chosen by `get_override`, while
  // `state` shows what the PATCH carried.
  endpoint.apply = true;
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  SleepLog sleeps;
  LogCapture log;
  // The client answers the read-back with a setting of its own besides.
  endpoint.get_override = [](int n) -> std::optional<std::string> {
    // GET 1 is the start reading and must show the old "[q]"; otherwise the document would count
    // as already in place and the read-back would not take place.
    if (n == 1) return std::nullopt;
    return std::string(R"({"GameEvents":{"evtCast":"[w]"},"WASD":{"Up":"[w]"}})");
  };
  std::optional<gamesettings::GameSettings> readBack;
  Status status =
      ClientFor(server.port_text(), "tok", sleeps.Fn())
          ->PatchGameSettingsMultiple(Doc(R"({"GameEvents":{"evtCast":"[w]"}})"), &readBack);
  ASSERT_TRUE(status) << status.error().message();
  // The caller receives what the client really holds, including the WASD section that was not
  // sent.
  EXPECT_EQ(readBack, Doc(R"({"GameEvents":{"evtCast":"[w]"},"WASD":{"Up":"[w]"}})"));
  EXPECT_EQ(endpoint.patches(), 1);
  // The start reading and one read-back.
  EXPECT_EQ(endpoint.gets(), 2);
  EXPECT_TRUE(sleeps.pauses.empty());
  EXPECT_THAT(log.Messages(), ElementsAre("Successfully patched game settings. Took 1 tries"));
  // The stored body is the sent document alone: the client's own settings are not merged into the
  // PATCH.
  EXPECT_EQ(endpoint.state, R"({"GameEvents":{"evtCast":"[w]"}})");
}

// A client that takes no patch: fifty attempts, then success all the same.
// It answers with its members in an order of its own on every other
// reading: that still reads unchanged.
TEST(PatchGameSettingsMultipleTest, ClientThatIgnoresThePatchTakesFiftyAttemptsAndSucceeds) {
  SettingsEndpoint endpoint;
  endpoint.get_override = [](int get) -> std::optional<std::string> {
    // The start reading is GET 1, in swapped order, and the read-backs are GETs 2 to 51. GET 2
    // therefore differs from it as text but not in canonical encoding. A comparison of raw bodies
    // would take this for a change and stop after one attempt.
    if (get % 2 == 0) return std::nullopt;
    return R"({"HUDEvents":{"evtShow":"[c]"},"GameEvents":{"evtCast":"[q]"}})";
  };
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  SleepLog sleeps;
  LogCapture log;
  Status status = ClientFor(server.port_text(), "tok", sleeps.Fn())
                      ->PatchGameSettingsMultiple(Doc(R"({"GameEvents":{"evtCast":"[w]"}})"));
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(endpoint.patches(), 50);
  EXPECT_EQ(endpoint.gets(), 51);
  // 51 GETs and 50 PATCHes.
  EXPECT_EQ(server.seen().size(), 101u);
  // Fifty pauses, not forty-nine: the last attempt pauses as well, so against such a client the
  // call really takes at least 50 seconds.
  EXPECT_EQ(sleeps.pauses, std::vector<std::chrono::seconds>(50, std::chrono::seconds(1)));
  EXPECT_EQ(log.Messages(),
            std::vector<std::string>(50, "Unable to patch game settings, trying again"));
  // The same body every time.
  for (const SeenRequest& req : server.seen()) {
    if (req.method == "PATCH") {
      EXPECT_EQ(req.body, R"({"GameEvents":{"evtCast":"[w]"}})");
    }
  }
}

// The client already holds the document (put in at lock-in, or the same
// champion as last game), whatever the order of its members and whatever it
// holds besides: one PATCH, no read-back, no pause.
TEST(PatchGameSettingsMultipleTest, DocumentTheClientHoldsIsPatchedOnce) {
  for (const char* held : {R"({"GameEvents":{"evtCast":"[q]"},"HUDEvents":{"evtShow":"[c]"}})",
                           R"({"HUDEvents":{"evtShow":"[c]"},"GameEvents":{"evtCast":"[q]"}})",
                           // A section the document lacks, as current clients add.
                           R"({"GameEvents":{"evtCast":"[q]"},"HUDEvents":{"evtShow":"[c]"},)"
                           R"("WASD":{"Up":"[ ]"}})"}) {
    SCOPED_TRACE(held);
    SettingsEndpoint endpoint;
    endpoint.state = held;
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    SleepLog sleeps;
    LogCapture log;
    std::optional<gamesettings::GameSettings> readBack;
    Status status =
        ClientFor(server.port_text(), "tok", sleeps.Fn())
            ->PatchGameSettingsMultiple(
                Doc(R"({"GameEvents":{"evtCast":"[q]"},"HUDEvents":{"evtShow":"[c]"}})"),
                &readBack);
    ASSERT_TRUE(status) << status.error().message();
    // With no read-back made, the caller is given the start reading, complete with any section the
    // document lacks.
    EXPECT_EQ(readBack, Doc(held));
    EXPECT_EQ(endpoint.patches(), 1);
    // The start reading only. Waiting for a change would be pointless here, because a successful
    // PATCH leaves the settings as they were.
    EXPECT_EQ(endpoint.gets(), 1);
    EXPECT_TRUE(sleeps.pauses.empty());
    EXPECT_THAT(log.Messages(), ElementsAre("Game settings already in place: patched once"));
    ASSERT_EQ(server.seen().size(), 2u);
    // Request 0 is the start reading and request 1 the PATCH. Its body is the caller's document
    // even where the client holds more.
    EXPECT_EQ(server.seen()[1].body,
              R"({"GameEvents":{"evtCast":"[q]"},"HUDEvents":{"evtShow":"[c]"}})");
  }
}

// The one PATCH for a document already held may still fail.
TEST(PatchGameSettingsMultipleTest, DocumentTheClientHoldsStillFailsOnARefusedPatch) {
  SettingsEndpoint endpoint;
  endpoint.patch_status = 500;
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  // Sending exactly what the endpoint holds leads into the "already in place" path, where the
  // result of the single PATCH must still be passed on.
  Status status = ClientFor(server.port_text())->PatchGameSettingsMultiple(Doc(endpoint.state));
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("PatchGameSettings response code is not 200: 500"));
}

TEST(PatchGameSettingsMultipleTest, ConfirmedWhenTheClientChangesAtTheThirdAttempt) {
  SettingsEndpoint endpoint;
  endpoint.get_override = [](int get) -> std::optional<std::string> {
    // GET 1 is the start reading and GETs 2 and 3 are the read-backs of attempts 1 and 2, so the
    // change first shows in attempt 3.
    if (get < 4) return std::nullopt;
    // "[e]" is neither the first reading's "[q]" nor the "[w]" that was sent. It counts as
    // confirmed all the same: the loop looks for a change from the first reading, not for equality
    // with the document.
    return R"({"GameEvents":{"evtCast":"[e]"}})";
  };
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  SleepLog sleeps;
  LogCapture log;
  ASSERT_TRUE(ClientFor(server.port_text(), "tok", sleeps.Fn())
                  ->PatchGameSettingsMultiple(Doc(R"({"GameEvents":{"evtCast":"[w]"}})")));
  EXPECT_EQ(endpoint.patches(), 3);
  // One pause after each of the two unconfirmed attempts and none after the successful one.
  EXPECT_EQ(sleeps.pauses.size(), 2u);
  EXPECT_THAT(log.Messages(), ElementsAre("Unable to patch game settings, trying again",
                                          "Unable to patch game settings, trying again",
                                          "Successfully patched game settings. Took 3 tries"));
}

TEST(PatchGameSettingsMultipleTest, Status204FailsWithoutReadingBack) {
  SettingsEndpoint endpoint;
  // The endpoint does store the body, so the failure comes from the status alone and not from
  // settings that stayed the same.
  endpoint.apply = true;
  endpoint.patch_status = 204;
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  SleepLog sleeps;
  LogCapture log;
  Status status = ClientFor(server.port_text(), "tok", sleeps.Fn())
                      ->PatchGameSettingsMultiple(Doc(R"({"GameEvents":{}})"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "PatchGameSettings response code is not 200: 204 No Content");
  // This is the start reading; the failed PATCH ends the call before any read-back.
  EXPECT_EQ(endpoint.gets(), 1);
  EXPECT_EQ(endpoint.patches(), 1);
  EXPECT_TRUE(sleeps.pauses.empty());
  EXPECT_TRUE(log.Messages().empty());
}

TEST(PatchGameSettingsMultipleTest, ReadBackFailingAtTheThirdAttemptEndsIt) {
  SettingsEndpoint endpoint;
  // GET 1 is the start reading; GET 4 the third read-back.
  endpoint.get_override = [](int get) -> std::optional<std::string> {
    // An array is not a settings document, so this read-back fails to decode.
    if (get == 4) return std::string("[1,2]");
    return std::nullopt;
  };
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  SleepLog sleeps;
  LogCapture log;
  Status status = ClientFor(server.port_text(), "tok", sleeps.Fn())
                      ->PatchGameSettingsMultiple(Doc(R"({"GameEvents":{"evtCast":"[w]"}})"));
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("Error decoding GameSettings object from GetGameSettings response: "));
  EXPECT_EQ(endpoint.patches(), 3);
  EXPECT_EQ(endpoint.gets(), 4);
  // Attempts 1 and 2 each logged and paused. The third ended at its read-back, before it could do
  // either.
  EXPECT_EQ(sleeps.pauses.size(), 2u);
  EXPECT_EQ(log.Messages().size(), 2u);
}

TEST(PatchGameSettingsMultipleTest, StartReadingFailureIsReturnedUnchanged) {
  SettingsEndpoint endpoint;
  endpoint.get_override = [](int) -> std::optional<std::string> {
    // Section "a" holds a number, which already makes the start reading fail.
    return std::string("{\"a\":1}");
  };
  HttpsTestServer server(kCerts, "server", endpoint.Handler());
  Status status = ClientFor(server.port_text())->PatchGameSettingsMultiple(std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_THAT(status.error().message(),
              StartsWith("Error decoding GameSettings object from GetGameSettings response: "));
  // Without a start reading there is nothing to compare with later, so nothing is written to the
  // client.
  EXPECT_EQ(endpoint.patches(), 0);
}

TEST(PatchGameSettingsMultipleTest, NullBodiesCompareLikeAnyOtherDocument) {
  // The client holds no document: the start reading is null. Patching no
  // document sends "null", which the client already holds: one PATCH.
  {
    SettingsEndpoint endpoint;
    endpoint.state = "null";
    endpoint.apply = true;
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    SleepLog sleeps;
    LogCapture log;
    ASSERT_TRUE(
        ClientFor(server.port_text(), "tok", sleeps.Fn())->PatchGameSettingsMultiple(std::nullopt));
    EXPECT_EQ(endpoint.patches(), 1);
    EXPECT_TRUE(sleeps.pauses.empty());
    // The missing document is sent as the JSON text "null" and not as an empty body.
    EXPECT_EQ(server.seen()[1].body, "null");
  }
  // From null to a document is a change, confirmed at once.
  {
    SettingsEndpoint endpoint;
    endpoint.state = "null";
    endpoint.apply = true;
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    LogCapture log;
    // "{}" has no settings that could be missing, yet a client holding null does not count as
    // holding it. The log line below shows that the normal patch loop ran, and since ClientFor got
    // no `sleep`, a pause would fail the test.
    ASSERT_TRUE(
        ClientFor(server.port_text())->PatchGameSettingsMultiple(gamesettings::NewGameSettings()));
    EXPECT_EQ(endpoint.patches(), 1);
    EXPECT_THAT(log.Messages(), ElementsAre("Successfully patched game settings. Took 1 tries"));
  }
}

// One PATCH and one read-back; the result says whether the client shows the
// document.
TEST(PatchGameSettingsOnceTest, ReportsWhetherTheReadBackShowsTheDocument) {
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply);
    SettingsEndpoint endpoint;
    endpoint.apply = apply;
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    LogCapture log;
    Result<LoLClient::ReadBack> confirmed =
        ClientFor(server.port_text())
            ->PatchGameSettingsOnce(Doc(R"({"GameEvents":{"evtCast":"[w]"}})"),
                                    http::kLocalApiTimeout);
    ASSERT_TRUE(confirmed) << confirmed.error().message();
    // When the PATCH is applied the endpoint answers with the document just sent; when it is not,
    // with the old "[q]". A document that did not take is still a successful call, and only `took`
    // tells the two apart.
    EXPECT_EQ(confirmed->took, apply);
    ASSERT_TRUE(confirmed->settings);
    EXPECT_EQ(*confirmed->settings, Doc(endpoint.state));
    EXPECT_EQ(endpoint.patches(), 1);
    // The read-back is the only GET. Unlike PatchGameSettingsMultiple, this call makes no start
    // reading, and it does not retry.
    EXPECT_EQ(endpoint.gets(), 1);
    EXPECT_TRUE(log.Messages().empty());
  }
}

// The client took the set when every setting of it reads back as sent; a
// client newer than the set holds more settings.
TEST(PatchGameSettingsOnceTest, TakenWhenEverySettingReadsBackAsSent) {
  // The null HUDEvents section asks for nothing: the first row has no such section and the second
  // has one with settings, and both count as taken.
  const std::string sent = R"({"GameEvents":{"evtCast":"[w]","evtMove":"[m]"},"HUDEvents":null})";
  struct Case {
    const char* read_back;
    // Extra settings and sections do not matter. False comes from a setting that is missing, has
    // another value or has another kind of value, and from a reading with no sections or no
    // document.
    bool taken;
  };
  const Case cases[] = {
      {R"({"GameEvents":{"evtCast":"[w]","evtMove":"[m]"}})", true},
      {R"({"GameEvents":{"evtCast":"[w]","evtMove":"[m]","evtNew":"[n]"},)"
       R"("HUDEvents":{"evtShow":"[c]"},"WASD":{"Up":"[w]"}})",
       true},
      {R"({"GameEvents":{"evtCast":"[w]"},"HUDEvents":{"evtShow":"[c]"}})", false},
      {R"({"GameEvents":{"evtCast":"[q]","evtMove":"[m]","evtNew":"[n]"}})", false},
      {R"({"GameEvents":{"evtCast":"[w]","evtMove":true}})", false},
      {"{}", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read_back);
    SettingsEndpoint endpoint;
    // `apply` stays false and each GET gives the row's text, so `took` depends on that text alone.
    endpoint.get_override = [&c](int) -> std::optional<std::string> { return c.read_back; };
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    Result<LoLClient::ReadBack> r =
        ClientFor(server.port_text())->PatchGameSettingsOnce(Doc(sent), http::kLocalApiTimeout);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->took, c.taken);
  }
}

TEST(PatchGameSettingsOnceTest, FailuresCarryTheOperationsMessages) {
  {
    SettingsEndpoint endpoint;
    endpoint.patch_status = 500;
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    Result<LoLClient::ReadBack> r =
        ClientFor(server.port_text())
            ->PatchGameSettingsOnce(Doc(endpoint.state), http::kLocalApiTimeout);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(),
              "PatchGameSettings response code is not 200: 500 Internal Server Error");
    // A refused PATCH ends the call, so no time is spent on a read-back.
    EXPECT_EQ(endpoint.gets(), 0);
  }
  {
    SettingsEndpoint endpoint;
    endpoint.get_override = [](int) -> std::optional<std::string> { return std::string("[]"); };
    HttpsTestServer server(kCerts, "server", endpoint.Handler());
    Result<LoLClient::ReadBack> r =
        ClientFor(server.port_text())
            ->PatchGameSettingsOnce(Doc(endpoint.state), http::kLocalApiTimeout);
    // The PATCH was taken: only the read-back failed.
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(endpoint.patches(), 1);
    ASSERT_FALSE(r->settings);
    EXPECT_THAT(r->settings.error().message(),
                StartsWith("Error decoding GameSettings object from GetGameSettings response: "));
    // The document sent is the one the endpoint already holds, but what could not be read must not
    // be reported as taken.
    EXPECT_FALSE(r->took);
  }
}

// A settings service slower than the time allowed: the PATCH gives up with
// the sending message instead of waiting for the connection's 30 seconds.
TEST(PatchGameSettingsOnceTest, SlowClientRunsOutOfTime) {
  SettingsEndpoint endpoint;
  // The wrapper below refers to this local, so it has to be declared before the server and outlive
  // it.
  HttpsTestServer::Handler inner = endpoint.Handler();
  HttpsTestServer server(kCerts, "server",
                         [&inner](const SeenRequest& req, httplib::Response& res) {
                           // Only the PATCH is slow: 600 ms against the 100 ms allowed leaves a
                           // wide margin on a busy machine.
                           if (req.method == "PATCH")
                             std::this_thread::sleep_for(std::chrono::milliseconds(600));
                           inner(req, res);
                         });
  Result<LoLClient::ReadBack> r =
      ClientFor(server.port_text())
          ->PatchGameSettingsOnce(Doc(endpoint.state), std::chrono::milliseconds(100));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), StartsWith("Error performing PatchGameSettings request: "));
  // No read-back follows a PATCH that timed out. The PATCH count is not checked, because the
  // handler may still be sleeping at this point and counts only after that.
  EXPECT_EQ(endpoint.gets(), 0);
}

// Only a plain true (or an older client's 404) lets the player's settings
// be read; every other answer is "not loaded yet", with one log line saying
// what came, and never an error.
TEST(LoLClientTest, SettingsReadyAnswers) {
  // The ready flag needs both a 2xx status and a body of true. 404 is the one exception, and there
  // the body is not looked at as a flag: it holds an error object and still means ready.
  const struct {
    int status;
    std::string body;
    bool ready;
    std::string logged;  // what the one log line holds; empty: no line
  } cases[] = {
      {200, "true", true, ""},
      {200, "false", false, ""},
      // An older client without the route.
      {404, R"({"errorCode":"RESOURCE_NOT_FOUND","httpStatus":404})", true, ""},
      {200, R"({"ready":true})", false, "Error decoding bool from GetGameSettingsReady response: "},
      {200, "", false, "Error decoding bool from GetGameSettingsReady response: "},
      {200, "null", false, ""},  // decodes as false
      {503, "", false, "GetGameSettingsReady answered 503 Service Unavailable"},
      {500, R"({"errorCode":"RPC_ERROR","httpStatus":500})", false,
       "GetGameSettingsReady answered 500 Internal Server Error"},
      // A true under an error status is no go-ahead.
      {503, "true", false, "GetGameSettingsReady answered 503"},
      {401, "true", false, "GetGameSettingsReady answered 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    LogCapture log;
    HttpsTestServer server(kCerts, "server", Reply(c.status, c.body));
    Result<bool> ready = ClientFor(server.port_text())->GetGameSettingsReady();
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].method, "GET");
    EXPECT_EQ(server.seen()[0].path, "/lol-game-settings/v1/ready");
    // Each row must be a successful call, since an answer of any kind proves that the client is
    // there. "Not loaded" is a value, not an error.
    ASSERT_TRUE(ready) << ready.error().message();
    EXPECT_EQ(*ready, c.ready);
    const std::vector<std::string> messages = log.Messages();
    if (c.logged.empty()) {
      EXPECT_THAT(messages, IsEmpty());
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], HasSubstr("The client has not loaded the settings yet: "));
      // Matched as a part of the line, because some rows name only the start of the status text or
      // of the decoding message.
      EXPECT_THAT(messages[0], HasSubstr(c.logged));
    }
  }
}

// A client that takes the question but does not answer in time is still
// loading; one that cannot be reached is gone, and the caller must know.
TEST(LoLClientTest, SettingsReadyTimeOutIsNotLoadedButRefusalFails) {
  {
    LogCapture log;
    // The answer would be a plain true, so only the elapsed time can make the result false.
    HttpsTestServer server(kCerts, "server", [](const SeenRequest&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(600));
      res.status = 200;
      res.set_content("true", "application/json");
    });
    Result<bool> ready =
        ClientFor(server.port_text())->GetGameSettingsReady(std::chrono::milliseconds(100));
    ASSERT_TRUE(ready) << ready.error().message();
    EXPECT_FALSE(*ready);
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_THAT(log.Messages()[0],
                HasSubstr("The client has not loaded the settings yet: Error performing "
                          "GetGameSettingsReady request: "));
  }
  std::string port;
  {
    HttpsTestServer gone(kCerts, "server", Reply(200, "true"));
    // The port is copied out before the block ends and the server is shut down. What remains is a
    // port that was valid a moment ago and now has no listener.
    port = gone.port_text();
  }
  Result<bool> ready = ClientFor(port)->GetGameSettingsReady();
  // Here the call fails instead of giving false, so a caller that keeps asking while the client
  // loads can stop when the client is gone.
  ASSERT_FALSE(ready);
  EXPECT_THAT(ready.error().message(),
              StartsWith("Error performing GetGameSettingsReady request: "));
}

TEST(LoLClientTest, SaveSucceedsOnAny2xx) {
  // The bodies are empty in each case: saving decides by the status alone and decodes nothing.
  const struct {
    int status;
    std::string error;
  } cases[] = {
      {200, ""},
      {204, ""},
      {500, "SaveGameSettings response code is not 2xx: 500 Internal Server Error"},
      {404, "SaveGameSettings response code is not 2xx: 404 Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpsTestServer server(kCerts, "server", Reply(c.status, ""));
    Status saved = ClientFor(server.port_text())->SaveGameSettings();
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].method, "POST");
    EXPECT_EQ(server.seen()[0].path, "/lol-game-settings/v1/save");
    if (c.error.empty()) {
      EXPECT_TRUE(saved) << saved.error().message();
    } else {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message(), c.error);
    }
  }
  // No client listening: the sending message.
  Status saved = ClientFor("1")->SaveGameSettings();
  // Port 1 is well formed, so the address parses and the failure comes from connecting, not from
  // creating the request.
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message(), StartsWith("Error performing SaveGameSettings request: "));
}

// Outside champion select the client answers 404 "No active delegate".
TEST(LoLClientTest, ChampSelectSessionAnswers) {
  {
    HttpsTestServer server(
        kCerts, "server",
        Reply(404, R"({"errorCode":"RPC_ERROR","httpStatus":404,)"
                   R"("implementationDetails":{},"message":"No active delegate"})"));
    Result<std::optional<champselect::Session>> r =
        ClientFor(server.port_text())->GetChampSelectSession();
    ASSERT_TRUE(r) << r.error().message();
    // The 404 becomes "no session" before any decoding. If the error object were decoded, the
    // caller would get a Session with initial values, which looks like a real one.
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(server.seen()[0].path, "/lol-champ-select/v1/session");
  }
  {
    HttpsTestServer server(kCerts, "server",
                           Reply(200, ReadTestFile(kLcu + "champ-select/draft-locked-in.json")));
    Result<std::optional<champselect::Session>> r =
        ClientFor(server.port_text())->GetChampSelectSession();
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(r->has_value());
    // The cell id singles out the local player among the five of MyTeam; PlayerChampionID is then
    // expected to give that player's champion, 103.
    EXPECT_EQ((*r)->LocalPlayerCellID, 2);
    EXPECT_EQ((*r)->MyTeam.size(), 5u);
    EXPECT_EQ(champselect::PlayerChampionID(**r), 103);
  }
  {
    // The status is 200, so the body must decode, and text for an integer fails it. The message
    // calls the record ChampSelectSession although the type is named Session.
    HttpsTestServer server(kCerts, "server", Reply(200, R"({"localPlayerCellId":"two"})"));
    Result<std::optional<champselect::Session>> r =
        ClientFor(server.port_text())->GetChampSelectSession();
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().message(),
                StartsWith("Error decoding ChampSelectSession object from GetChampSelectSession "
                           "response: "));
  }
}

TEST(LoLClientTest, TwoThreadsShareOneConnection) {
  HttpsTestServer server(
      kCerts, "server",
      Reply(200, ReadTestFile(kLcu + "gameflow-session.inprogress-aram-450.json")));
  // One client for both threads is the point of the test; the class takes no lock and relies on
  // its HTTPS client for concurrent use.
  auto client = ClientFor(server.port_text());
  // Atomic because both threads may count a failure at the same time.
  std::atomic<int> failures{0};
  auto poll = [&] {
    for (int i = 0; i < 20; ++i) {
      // Failures are counted and checked once at the end; an ASSERT in here would leave only the
      // lambda and not the test.
      if (!client->GetGameSession()) ++failures;
    }
  };
  std::thread other(poll);
  // The main thread polls too, so that the requests of both threads can overlap.
  poll();
  // Must come before the checks: until the other thread has finished, both totals may still
  // change.
  other.join();
  EXPECT_EQ(failures.load(), 0);
  // Two threads with 20 requests each; none may be lost or sent twice.
  EXPECT_EQ(server.seen().size(), 40u);
}

}  // namespace
}  // namespace orvik::lolclient
