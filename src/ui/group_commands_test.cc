// The groups at the console: "/group", "/ungroup", what the other commands
// say about groups, a member's own save and "/keep" after a member's game,
// through the editor against a fake client.
#include "ui/group_commands.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aftergame/kept.h"
#include "gamesettings/gamesettings.h"
#include "http/https_server_for_test.h"
#include "iopublisher/queued_source_for_test.h"
#include "lolclient/loopback_client_for_test.h"
#include "settingsdb/scratch_home_for_test.h"
#include "testutil/temp_dir.h"
#include "ui/output_for_test.h"
#include "ui/ui.h"

namespace orvik::ui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The macro must expand to a string literal, since it is joined to "/certs" by literal
// concatenation. The server takes its certificate from this folder and the client the matching
// ca.pem.
const std::string kGroupCerts = ORVIK_TESTDATA_DIR "/certs";
constexpr char kGroupSettingsPath[] = "/lol-game-settings/v1/input-settings";

// The three sets differ only in the value of "b" ([b], [m], [a]), so comparing a stored file with
// one of them tells which set ended up there.
constexpr char kDefault[] = R"({"A":{"b":"[b]","c":"[c]"}})";
constexpr char kMages[] = R"({"A":{"b":"[m]","c":"[c]"}})";
constexpr char kAhri[] = R"({"A":{"b":"[a]","c":"[c]"}})";

class GroupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    original_cwd_ = std::filesystem::current_path();
    auto db = settingsdb::OpenInScratchHome(home_.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;

    server_ = std::make_unique<testing::HttpsTestServer>(
        kGroupCerts, "server", [this](const testing::SeenRequest& req, httplib::Response& res) {
          std::lock_guard<std::mutex> lock(mu_);
          if (req.path != kGroupSettingsPath) {
            res.status = 404;
            return;
          }
          // A client that takes each PATCH whole.
          if (req.method == "PATCH") {
            client_patches_.push_back(req.body);
            client_settings_ = req.body;
          }
          res.status = 200;
          res.set_content(client_settings_, "application/json");
        });
    client_ = lolclient::NewLoopbackClientForTest(server_->port_text(), kGroupCerts + "/ca.pem");
    input_ = std::make_shared<iopublisher::QueuedSource::Control>();
    console_ = iopublisher::NewIOPublisher(std::make_unique<iopublisher::QueuedSource>(input_));
    out_ = std::tmpfile();

    for (const auto& [key, name, id] :
         std::vector<std::array<const char*, 3>>{{"103", "Ahri", "Ahri"},
                                                 {"99", "Lux", "Lux"},
                                                 {"134", "Syndra", "Syndra"},
                                                 {"64", "Lee Sin", "LeeSin"},
                                                 {"20", "Nunu & Willump", "Nunu"}}) {
      datadragon::models::Champion champion;
      champion.Key = key;
      champion.Name = name;
      champion.ID = id;
      champions_[key] = champion;
    }
    Store("default.json", kDefault);
    Store("mages.json", kMages);
    Store("ahri.json", kAhri);
    auto ui = NewUI(client_, db_, champions_, console_.get(), out_, kept_, groups_);
    ASSERT_TRUE(ui.has_value()) << ui.error().message();
    ui_ = *ui;
  }

  void TearDown() override {
    input_->Close();
    console_.reset();
    // Answers are written by the log's writer: all of them before the file
    // goes.
    (void)plog::Flush();
    std::fclose(out_);
    std::filesystem::current_path(original_cwd_);
  }

  // The answer to one console line (its empty last line left out).
  std::string Type(const std::string& line) {
    // The end of the file before the command marks where its answer starts, so earlier answers are
    // not returned again.
    std::fflush(out_);
    const long start = std::ftell(out_);
    iopublisher::HandleResult result = ui_->HandleInput(line);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_TRUE(result.status) << line << ": " << result.status.error().message();
    std::string text = OutputFrom(out_, start);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    return text;
  }

  void Store(const std::string& file, const std::string& content) {
    testutil::WriteFile(db_->path() + "/" + file, content);
  }
  std::string Stored(const std::string& file) {
    return testutil::ReadFile(db_->path() + "/" + file);
  }
  std::string LastPatch() {
    std::lock_guard<std::mutex> lock(mu_);
    return client_patches_.empty() ? std::string() : client_patches_.back();
  }
  void SetClientSettings(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    client_settings_ = std::move(body);
  }

  testutil::TempDir home_;
  std::filesystem::path original_cwd_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
  std::mutex mu_;
  std::string client_settings_ = "{}";
  std::vector<std::string> client_patches_;  // guarded by mu_
  std::unique_ptr<testing::HttpsTestServer> server_;
  std::shared_ptr<lolclient::LoLClient> client_;
  std::shared_ptr<iopublisher::QueuedSource::Control> input_;
  std::unique_ptr<iopublisher::IOPublisher> console_;
  datadragon::ChampionMap champions_;
  std::shared_ptr<aftergame::KeptSettings> kept_ = std::make_shared<aftergame::KeptSettings>();
  std::shared_ptr<groups::Groups> groups_ = std::make_shared<groups::Groups>();
  std::FILE* out_ = nullptr;
  std::shared_ptr<UI> ui_;
};

TEST_F(GroupCommandsTest, GroupAndUngroupAnswerInWords) {
  struct Step {
    const char* line;
    const char* answer;
  };
  const Step steps[] = {
      {"/group", "No groups. \"/group SET CHAMPION ...\" lets champions share the saved set SET\n"},
      // Names with blanks, typed the way players type them.
      // Names with blanks, typed the way players type them; none of these
      // champions has a set of its own to keep.
      {"/group Mages lee sin nunu", "Lee Sin and Nunu & Willump now use \"mages\"\n"},
      {"/group mages syndra lee sin",
       "Syndra now uses \"mages\"\n"
       "Lee Sin already used \"mages\"\n"},
      // Another champion's set; the move is said.
      {"/group ahri syndra",
       "Syndra now uses \"Ahri\"\n"
       "Syndra leaves the group of \"mages\" for it\n"},
      {"/group",
       "Groups (their champions use the group's set in place of their own):\n"
       "  Ahri: Syndra\n"
       "  mages: Lee Sin and Nunu & Willump\n"},
      {"/group mages", "\"mages\" is used by Lee Sin and Nunu & Willump\n"},
      {"/group default lux",
       "The default settings are already used by every champion without a set of its own; a "
       "group needs a saved set of another name: /group SET CHAMPION ...\n"},
      {"/group adcs lux",
       "No saved settings for \"adcs\": save a set under that name first, then \"/group adcs "
       "CHAMPION ...\"\n"},
      {"/group mages lux zzz", "No champion has the name zzz, so nothing was grouped\n"},
      // A name the store refuses names no saved set.
      {"/group a:b lux",
       "No saved settings for \"a:b\": save a set under that name first, then \"/group a:b "
       "CHAMPION ...\"\n"},
      {"/ungroup syndra ahri",
       "Syndra leaves the group of \"Ahri\" and uses the default (it has no set of its own)\n"
       "Ahri is in no group\n"},
      {"/ungroup", "/ungroup needs a champion: /ungroup CHAMPION ...\n"},
      // Of two champions, only the one with a set of its own keeps one.
      {"/group mages ahri lux",
       "Ahri and Lux now use \"mages\"; Ahri's own set stays saved (\"/ungroup Ahri\" gives it "
       "back)\n"},
      {"/ungroup ahri lux",
       "Ahri leaves the group of \"mages\" and uses its own set again\n"
       "Lux leaves the group of \"mages\" and uses the default (it has no set of its own)\n"},
  };
  for (const Step& step : steps) EXPECT_EQ(Type(step.line), step.answer) << step.line;
  EXPECT_EQ(groups_->SetOf("Lee Sin"), "mages");
  EXPECT_EQ(groups_->SetOf("Lux"), std::nullopt);
  EXPECT_EQ(groups_->SetOf("Syndra"), std::nullopt);
  EXPECT_THAT(Type("/help"), HasSubstr("  /group SET CHAMPION ...  these champions use the saved "
                                       "set SET in place of their own"));
  // "/groups" is no group command.
  EXPECT_THAT(Type("/groups"), HasSubstr("Unknown command \"/groups\""));
}

TEST_F(GroupCommandsTest, OtherCommandsSayWhatConcernsGroups) {
  ASSERT_TRUE(groups_->Join("mages", {"Syndra", "Ahri"}));

  EXPECT_THAT(Type("/list"), HasSubstr("  mages  (used by Syndra and Ahri)\n"));
  // A member's set is the group's: shown, and put in, as such.
  EXPECT_EQ(Type("/show syndra"),
            "Syndra uses the set \"mages\" of its group (with Ahri); \"/ungroup Syndra\" gives "
            "it its own set back\n"
            "Differences from default settings:\nb: [b] -> [m]\n");
  EXPECT_EQ(Type("/apply ahri"),
            "Ahri uses the set \"mages\" of its group (with Syndra); \"/ungroup Ahri\" gives it "
            "its own set back\n"
            "Settings \"mages\" applied: the client took them\n");
  EXPECT_EQ(LastPatch(), kMages);
  ASSERT_TRUE(kept_->LastPutIn().has_value());
  EXPECT_EQ(kept_->LastPutIn()->set, "mages");
  EXPECT_THAT(Type("/show lux"), Not(HasSubstr("group")));

  // Deleting the group's set: each member falls back, said in words.
  EXPECT_EQ(Type("/delete mages"),
            "Settings \"mages\" deleted; \"/undo mages\" brings them back\n"
            "Syndra and Ahri used it as their group's set: Ahri now uses its own set, Syndra "
            "now uses the default. \"/undo mages\" brings the set back for them\n");
  EXPECT_THAT(Type("/show syndra"), Not(HasSubstr("group")));
  EXPECT_THAT(Type("/group"), HasSubstr("  mages: Syndra and Ahri (no set \"mages\" is saved: "
                                        "they use their own sets or the default)\n"));
  EXPECT_EQ(Type("/undo mages"),
            "Settings \"mages\" put back as they were before their last save or delete\n"
            "Syndra and Ahri use it as their group's set\n");
  EXPECT_EQ(Stored("mages.json"), kMages);
  EXPECT_THAT(Type("/show syndra"), HasSubstr("Syndra uses the set \"mages\" of its group"));

  // A set of its own imported for a member: the group's set stays in use.
  const std::string exported = Type("/export ahri");
  const std::string code =
      exported.substr(exported.find('\n') + 1, exported.rfind('\n') - exported.find('\n') - 1);
  EXPECT_THAT(Type("/import syndra " + code),
              HasSubstr("Syndra uses the set \"mages\" of its group (with Ahri); \"/ungroup "
                        "Syndra\" gives it its own set back\n"));
  EXPECT_EQ(Stored("syndra.json"), kAhri);
  EXPECT_EQ(groups_->SetOf("Syndra"), "mages");
}

// The same line is typed before and after the join, so only the membership can account for the
// different notice.
TEST_F(GroupCommandsTest, TypingTheGroupsSetNamesItsChampionsNotANameNoChampionHas) {
  SetClientSettings(R"({"A":{"b":"[n]","c":"[c]"}})");
  EXPECT_THAT(Type("mages"), HasSubstr("No champion has the name \"mages\""));
  ASSERT_TRUE(groups_->Join("mages", {"Syndra"}));
  const std::string answer = Type("mages");
  EXPECT_THAT(answer, HasSubstr("Syndra uses this set as its group's set\n"));
  EXPECT_THAT(answer, Not(HasSubstr("No champion has the name")));
}

TEST_F(GroupCommandsTest, AMembersOwnSaveTakesItOutOfTheGroup) {
  ASSERT_TRUE(groups_->Join("mages", {"Syndra", "Lux"}));
  // A value found in no stored set, so the checks below show that the save went to syndra.json and
  // left mages.json as it was.
  SetClientSettings(R"({"A":{"b":"[s]","c":"[c]"}})");
  EXPECT_THAT(Type("syndra"),
              HasSubstr("Syndra leaves the group of \"mages\" and uses this set of its own from "
                        "now on (\"/group mages Syndra\" puts it back)\n"));
  EXPECT_EQ(Stored("syndra.json"), R"({"A":{"b":"[s]","c":"[c]"}})");
  EXPECT_EQ(Stored("mages.json"), kMages);
  EXPECT_EQ(groups_->SetOf("Syndra"), std::nullopt);
  // Only the champion that was saved leaves; the rest of the group stays together.
  EXPECT_EQ(groups_->SetOf("Lux"), "mages");
  // A save of a champion in no group says nothing of groups.
  EXPECT_THAT(Type("ahri"), Not(HasSubstr("group")));
}

// "/keep" saves into the set the game used, as recorded for that game:
// the group's set for a game played in the group, Lux's own for a game
// played before she joined it; only the game's change, over that set as it
// stands now.
TEST_F(GroupCommandsTest, KeepAfterAMembersGameSavesIntoTheSetThatGameUsed) {
  constexpr char kLux[] = R"({"A":{"b":"[l]","c":"[x]"}})";
  const struct {
    const char* name;
    const char* set;  // recorded for the game
    const char* savedInto;
    const char* untouched;
    const char* after;
    const char* line;
  } cases[] = {
      {"played in the group", "mages", "mages.json", "lux.json", R"({"A":{"b":"[m]","c":"[k]"}})",
       "c: [c] -> [k]\n"},
      {"played with her own set before joining", "Lux", "lux.json", "mages.json",
       R"({"A":{"b":"[l]","c":"[k]"}})", "c: [x] -> [k]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store("mages.json", kMages);
    Store("lux.json", kLux);
    ASSERT_TRUE(groups_->Join("mages", {"Syndra", "Lux"}));
    auto before = gamesettings::DecodeGameSettings(std::string(c.set) == "mages" ? kMages : kLux,
                                                   json::Mode::kWholeText);
    ASSERT_TRUE(before && before->has_value());
    aftergame::Changed changed;
    changed.champion = "Lux";
    changed.set = c.set;
    changed.before = *before;
    changed.after = **before;
    (*changed.after["A"])["c"] = json::Value("[k]");
    changed.changes = {{"A", {{"c", true}}}};
    kept_->Remember(changed);
    const std::string untouched = Stored(c.untouched);

    const std::string answer = Type("/keep");
    EXPECT_THAT(answer, HasSubstr("Champion settings overwritten\n"));
    EXPECT_THAT(answer, HasSubstr(c.line));
    EXPECT_EQ(Stored(c.savedInto), c.after);
    EXPECT_EQ(Stored(c.untouched), untouched);
    EXPECT_EQ(answer.find("use this set as their group's set") != std::string::npos,
              std::string(c.set) == "mages")
        << answer;
  }
  // "/keep default" is the default's, group or not: only the change.
  (void)Type("/keep default");
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[b]","c":"[k]"}})");
}

}  // namespace
}  // namespace orvik::ui
