#include "ui/ui.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "defaults/step.h"
#include "http/https_server_for_test.h"
#include "iopublisher/queued_source_for_test.h"
#include "lolclient/loopback_client_for_test.h"
#include "plog/log_capture_for_test.h"
#include "settingsdb/file_system.h"
#include "settingsdb/scratch_home_for_test.h"
#include "testutil/temp_dir.h"
#include "ui/output_for_test.h"
#include "ui/share_code.h"

namespace orvik::ui {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const std::string kCerts = ORVIK_TESTDATA_DIR "/certs";
constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";
constexpr char kReadyPath[] = "/lol-game-settings/v1/ready";
constexpr char kSavePath[] = "/lol-game-settings/v1/save";
constexpr char kNotReady[] =
    "The client has not loaded your settings yet, so nothing was saved. Try again in a moment\n";
constexpr char kNothingToKeep[] =
    "Nothing to keep: no settings were changed during the last game\n";
constexpr char kFirstRunPrompt[] =
    "No default settings detected. Change your settings to a good default, then press "
    "\"Enter\"\n";
constexpr char kPrompt[] =
    "Please enter a champion name to save their game settings, or \"exit\" to quit. Enter "
    "\"default\" to change default settings\n";

class UITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    auto db = settingsdb::OpenInScratchHome(home_.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;
    dir_ = db_->path();

    server_ = std::make_unique<testing::HttpsTestServer>(
        kCerts, "server", [this](const testing::SeenRequest& req, httplib::Response& res) {
          std::lock_guard<std::mutex> lock(mu_);
          if (req.path == kReadyPath && (!ready_body_.empty() || ready_status_ != 200)) {
            res.status = ready_status_;
            res.set_content(ready_body_, "application/json");
            return;
          }
          if (req.path == kSavePath && save_status_ != 0) {
            res.status = save_status_;
            return;
          }
          if (req.path != kSettingsPath) {
            res.status = 404;
            return;
          }
          // A client that takes each PATCH whole, when asked to.
          if (req.method == "PATCH" && apply_patches_) client_settings_ = req.body;
          res.status = 200;
          res.set_content(client_settings_, "application/json");
        });
    client_ = lolclient::NewLoopbackClientForTest(server_->port_text(), kCerts + "/ca.pem");

    input_ = std::make_shared<iopublisher::QueuedSource::Control>();
    console_ = iopublisher::NewIOPublisher(std::make_unique<iopublisher::QueuedSource>(input_));
    out_ = std::tmpfile();
  }

  void TearDown() override {
    input_->Close();
    console_.reset();
    // Answers are written by the log's writer: all of them before the file
    // goes.
    (void)plog::Flush();
    std::fclose(out_);
  }

  // What the game client answers for its input settings from now on.
  void SetClientSettings(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    client_settings_ = std::move(body);
  }

  void Store(const std::string& file, const std::string& content) {
    testutil::WriteFile(dir_ + "/" + file, content);
  }
  std::string Stored(const std::string& file) { return testutil::ReadFile(dir_ + "/" + file); }

  // An editor over a store that already holds a default document, with
  // `kept` (when given) as what the last game left to keep.
  std::shared_ptr<UI> ReadyUI(const std::string& default_json,
                              std::shared_ptr<aftergame::KeptSettings> kept = nullptr) {
    Store("default.json", default_json);
    auto ui = NewUI(client_, db_, champions_, console_.get(), out_, std::move(kept));
    EXPECT_TRUE(ui.has_value()) << ui.error().message();
    return ui ? *ui : nullptr;
  }

  // Everything written to the editor's output since the last call.
  std::string TakeOutput() {
    std::string fresh = OutputFrom(out_, static_cast<long>(output_seen_));
    output_seen_ += fresh.size();
    return fresh;
  }

  // Reads and writes of the client's input settings.
  size_t SettingsRequests() {
    size_t n = 0;
    for (const testing::SeenRequest& r : server_->seen()) n += r.path == kSettingsPath;
    return n;
  }

  // How the client takes PATCHes (whole, or not at all) and answers saves
  // (0: no such route).
  void SetClientWrites(bool applyPatches, int saveStatus) {
    std::lock_guard<std::mutex> lock(mu_);
    apply_patches_ = applyPatches;
    save_status_ = saveStatus;
  }

  // The client's writes and saves, in order: "PATCH <body>" and "SAVE".
  std::vector<std::string> Writes() {
    std::vector<std::string> writes;
    for (const testing::SeenRequest& r : server_->seen()) {
      if (r.method == "PATCH" && r.path == kSettingsPath) writes.push_back("PATCH " + r.body);
      if (r.method == "POST" && r.path == kSavePath) writes.push_back("SAVE");
    }
    return writes;
  }

  // What the client answers to the ready question; an empty body with
  // status 200: 404, as older clients without the route.
  void SetReady(std::string body, int status = 200) {
    std::lock_guard<std::mutex> lock(mu_);
    ready_body_ = std::move(body);
    ready_status_ = status;
  }

  testutil::TempDir home_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
  std::string dir_;
  std::mutex mu_;
  std::string client_settings_ = "{}";
  std::string ready_body_;
  int ready_status_ = 200;
  bool apply_patches_ = false;
  int save_status_ = 0;  // 0: no save route (404)
  std::unique_ptr<testing::HttpsTestServer> server_;
  std::shared_ptr<lolclient::LoLClient> client_;
  std::shared_ptr<iopublisher::QueuedSource::Control> input_;
  std::unique_ptr<iopublisher::IOPublisher> console_;
  datadragon::ChampionMap champions_;  // empty: no name is warned about
  std::FILE* out_ = nullptr;
  plog::LogCapture log_;
  size_t output_seen_ = 0;
};

TEST_F(UITest, FirstRunWaitsForOneLineThenCapturesTheDefault) {
  SetClientSettings(R"({"GameEvents":{"evtCastSpell1":"[q]"},"HUDEvents":{"ShowFPS":true}})");
  auto built = std::async(std::launch::async,
                          [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
  ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
  EXPECT_EQ(SettingsRequests(), 0u);  // nothing is captured before the line
  // "exit" at this prompt only ends the wait.
  input_->Push("EXIT\n");
  auto ui = built.get();
  ASSERT_TRUE(ui.has_value()) << ui.error().message();

  EXPECT_EQ(TakeOutput(), kFirstRunPrompt);
  EXPECT_EQ(Stored("default.json"),
            R"({"GameEvents":{"evtCastSpell1":"[q]"},"HUDEvents":{"ShowFPS":true}})");
  EXPECT_THAT(log_.TakeMessages(), IsEmpty());

  // The wait took exactly one line: the next one reaches the attached editor.
  console_->Listen(*ui);
  input_->Push("Ahri\n");
  input_->Close();
  console_.reset();
  EXPECT_THAT(Stored("ahri.json"), HasSubstr("evtCastSpell1"));
}

// A damaged default (cut short, or a folder under its name) is kept aside,
// said in the log, and asked for again as on the first run; the answer
// captures a new one and the editor opens.
TEST_F(UITest, ADamagedDefaultIsAskedForAgain) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder" : "cut short");
    std::error_code ignored;
    std::filesystem::remove_all(dir_ + "/default.json", ignored);
    std::filesystem::remove_all(dir_ + "/default.json.damaged", ignored);
    if (folder) {
      std::filesystem::create_directory(dir_ + "/default.json");
    } else {
      Store("default.json", R"({"GameEvents":{"evtCastSpell1":)");
    }
    SetClientSettings(R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
    auto built = std::async(std::launch::async,
                            [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
    ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
    input_->Push("\n");
    auto ui = built.get();
    ASSERT_TRUE(ui.has_value()) << ui.error().message();
    EXPECT_EQ(TakeOutput(), kFirstRunPrompt);
    EXPECT_EQ(Stored("default.json"), R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/default.json.damaged"));
    EXPECT_THAT(log_.TakeMessages(),
                Contains(StartsWith("The default settings file default.json is damaged (")));
  }
}

// A command typed at the first-run question is no "Enter": the answer says
// that the default comes first, and the question stands.
TEST_F(UITest, ACommandAtTheFirstRunQuestionIsNoEnter) {
  SetClientSettings(R"({"A":{"b":1}})");
  auto built = std::async(std::launch::async,
                          [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
  ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
  const std::string kFirst =
      "Your default settings come first: the commands work once they are saved. Change your "
      "settings to a good default, then press \"Enter\"\n";
  std::string seen;
  for (const char* line : {"/list\n", "  /KEEP default\r\n"}) {
    SCOPED_TRACE(line);
    const size_t asked = seen.size();
    input_->Push(line);
    ASSERT_TRUE(iopublisher::EventuallyTrue([&] {
      seen += TakeOutput();
      return seen.find(kFirst, asked) != std::string::npos && console_->WaitingForTesting();
    }));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/default.json"));
  }
  EXPECT_EQ(SettingsRequests(), 0u);
  input_->Push("\n");
  auto ui = built.get();
  ASSERT_TRUE(ui.has_value()) << ui.error().message();
  EXPECT_EQ(seen, std::string(kFirstRunPrompt) + kFirst + kFirst);
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":1}})");
}

TEST_F(UITest, FirstRunWaitEndsAtTheEndOfInput) {
  SetClientSettings(R"({"A":{"b":1}})");
  input_->Close();
  auto ui = NewUI(client_, db_, champions_, console_.get(), out_);
  ASSERT_TRUE(ui.has_value()) << ui.error().message();
  EXPECT_EQ(TakeOutput(), kFirstRunPrompt);
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":1}})");
}

// Until the client has loaded the player's settings, the first-run wait
// asks again, whatever the ready question got short of a plain true (a 503
// while the client starts must not fail the pass); the end of input then
// ends it with an error.
TEST_F(UITest, FirstRunAsksAgainUntilTheClientIsReady) {
  SetClientSettings(R"({"A":{"b":1}})");
  const struct {
    const char* body;
    int status;
  } not_ready[] = {
      {"false", 200}, {"", 503}, {R"({"httpStatus":500})", 500}, {"maybe", 200}, {"true", 503}};
  for (const auto& answer : not_ready) {
    SCOPED_TRACE(std::to_string(answer.status) + " " + answer.body);
    std::filesystem::remove(dir_ + "/default.json");
    SetReady(answer.body, answer.status);
    const size_t reads = SettingsRequests();
    auto built = std::async(std::launch::async,
                            [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
    ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
    input_->Push("\n");
    ASSERT_TRUE(iopublisher::EventuallyTrue([&] {
      return TakeOutput().find("not loaded") != std::string::npos && console_->WaitingForTesting();
    }));
    EXPECT_EQ(SettingsRequests(), reads);
    SetReady("true");
    input_->Push("\n");
    auto ui = built.get();
    ASSERT_TRUE(ui.has_value()) << ui.error().message();
    EXPECT_EQ(Stored("default.json"), R"({"A":{"b":1}})");
  }

  // Not ready, then the end of input.
  std::filesystem::remove(dir_ + "/default.json");
  SetReady("false");
  input_->Close();
  auto failed = NewUI(client_, db_, champions_, console_.get(), out_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(),
            "unable to check default settings: unable to get default settings: the client has not "
            "loaded your settings yet");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/default.json"));
}

TEST_F(UITest, NamesAreSavedOnlyOnceTheClientIsReady) {
  auto ui = ReadyUI(R"({"A":{"b":"[1]"}})");
  SetClientSettings(R"({"A":{"b":"[2]"}})");
  SetReady("false");
  for (const char* name : {"Ahri", "default"}) {
    ASSERT_TRUE(ui->HandleInput(name).status.has_value());
    EXPECT_EQ(TakeOutput(), std::string(kNotReady) + "\n");
  }
  EXPECT_EQ(SettingsRequests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ahri.json"));
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[1]"}})");

  SetReady("true");
  ASSERT_TRUE(ui->HandleInput("Ahri").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Champion settings saved\n"));
  SetReady("");  // an older client: 404
  ASSERT_TRUE(ui->HandleInput("Ahri").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Champion settings overwritten\n"));
  // Any other answer is "not loaded yet", never a failure.
  const struct {
    const char* body;
    int status;
  } not_ready[] = {{"maybe", 200}, {"", 503}, {"true", 500}};
  for (const auto& answer : not_ready) {
    SCOPED_TRACE(std::to_string(answer.status) + " " + answer.body);
    SetReady(answer.body, answer.status);
    const size_t reads = SettingsRequests();
    iopublisher::HandleResult r = ui->HandleInput("Ahri");
    ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
    EXPECT_EQ(TakeOutput(), std::string(kNotReady) + "\n");
    EXPECT_EQ(SettingsRequests(), reads);
  }
}

// A client that cannot be reached at all is gone: the first run fails the
// pass, so that the client is looked for again.
TEST_F(UITest, FirstRunFailsWhenTheClientIsGone) {
  server_.reset();
  input_->Close();
  auto failed = NewUI(client_, db_, champions_, console_.get(), out_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().message(),
              StartsWith("unable to check default settings: unable to get default settings: Error "
                         "performing GetGameSettingsReady request: "));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/default.json"));
}

// "/keep" saves what the watcher kept as a name is saved: under the
// champion's name (with history) or as the default; it reads nothing from
// the client.
TEST_F(UITest, KeepSavesTheSettingsChangedDuringTheLastGame) {
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::shared_ptr<UI> ui = ReadyUI(R"({"A":{"b":"[1]"}})", kept);
  ASSERT_NE(ui, nullptr);
  SetReady("false");  // no capture is made: the ready question is not asked

  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_EQ(TakeOutput(), std::string(kNothingToKeep) + "\n");

  aftergame::Changed changed;
  changed.champion = "Kai'Sa";
  changed.before =
      gamesettings::GameSettings{{"A", gamesettings::Section{{"b", json::Value("[2]")}}}};
  changed.after =
      gamesettings::GameSettings{{"A", gamesettings::Section{{"b", json::Value("[3]")}}}};
  changed.changes["A"]["b"] = true;
  kept->Remember(changed);

  ASSERT_TRUE(ui->HandleInput("  /KEEP ").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings saved\nDifferences from default settings:\nb: [1] -> [3]\n\n");
  EXPECT_EQ(Stored("kai'sa.json"), R"({"A":{"b":"[3]"}})");
  // Kept again after a change of the stored set: overwritten, with history.
  Store("kai'sa.json", R"({"A":{"b":"[2]"}})");
  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\nb: [2] -> "
            "[3]\n\n");
  ASSERT_TRUE(ui->HandleInput("/undo kai'sa").status.has_value());
  EXPECT_EQ(Stored("kai'sa.json"), R"({"A":{"b":"[2]"}})");
  TakeOutput();

  EXPECT_EQ(SettingsRequests(), 0u);
  ASSERT_TRUE(ui->HandleInput("/keep default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\nb: [1] -> "
            "[3]\n\n");
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[3]"}})");
  // The client, which holds no default, was only looked at.
  EXPECT_EQ(SettingsRequests(), 1u);

  ASSERT_TRUE(ui->HandleInput("/keep ahri").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("\"/keep\" saves the settings you changed"));
  // "/keeps" is no "/keep": an unknown command.
  ASSERT_TRUE(ui->HandleInput("/keeps").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Unknown command \"/keeps\""));
  EXPECT_EQ(SettingsRequests(), 1u);

  kept->Forget();
  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_EQ(TakeOutput(), std::string(kNothingToKeep) + "\n");
}

TEST_F(UITest, StoredDefaultMeansNoPromptAndNoRequest) {
  auto ui = ReadyUI("{}");  // an empty document is a document
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(SettingsRequests(), 0u);
}

TEST_F(UITest, NewUIFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool prompts;  // reaches the first-run wait
    std::string want_prefix;
  };
  const Case cases[] = {
      {"client settings unreadable", [&] { SetClientSettings("[1]"); }, true,
       "unable to check default settings: unable to get default settings: Error decoding "
       "GameSettings object from GetGameSettings response: "},
      // The settings directory removed under the running program: the
      // default reads as absent and cannot be written (last: it takes the
      // directory away).
      {"default not writable", [&] { std::filesystem::remove_all(dir_); }, true,
       "unable to check default settings: unable to put default settings: open "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    std::filesystem::remove_all(dir_ + "/default.json", ignored);
    SetClientSettings(R"({"A":{"b":1}})");
    c.arrange();
    auto built = std::async(std::launch::async,
                            [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
    if (c.prompts) {
      ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
      input_->Push("\n");
    }
    auto ui = built.get();
    ASSERT_FALSE(ui.has_value());
    EXPECT_THAT(ui.error().message(), StartsWith(c.want_prefix));
  }
}

TEST_F(UITest, PromptLine) {
  auto ui = ReadyUI("{}");
  ui->PreInput();
  EXPECT_EQ(TakeOutput(), kPrompt);
}

TEST_F(UITest, ExitInAnyCaseAndSpacingQuits) {
  auto ui = ReadyUI("{}");
  for (const char* line : {"exit\n", "EXIT\r\n", "  Exit \t\n", "eXiT", "\u00a0exit\u3000\n"}) {
    SCOPED_TRACE(line);
    iopublisher::HandleResult r = ui->HandleInput(line);
    EXPECT_TRUE(r.status.has_value());
    EXPECT_TRUE(r.quit);
    EXPECT_THAT(log_.TakeMessages(), ElementsAre("Goodbye!"));
  }
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(SettingsRequests(), 0u);
}

TEST_F(UITest, WhiteSpaceLinesDoNothing) {
  auto ui = ReadyUI("{}");
  for (const char* line : {"\n", "", "   \r\n", "\t\u2003\n"}) {
    iopublisher::HandleResult r = ui->HandleInput(line);
    EXPECT_TRUE(r.status.has_value());
    EXPECT_FALSE(r.quit);
  }
  EXPECT_EQ(TakeOutput(), "");
  EXPECT_EQ(SettingsRequests(), 0u);
  EXPECT_THAT(log_.TakeMessages(), IsEmpty());
}

TEST_F(UITest, SavesANewNameWithTheDifferencesFromTheDefault) {
  auto ui =
      ReadyUI(R"({"GameEvents":{"evtCastSpell1":"[q]","evtSame":"[s]"},"HUDEvents":{"Gone":1}})");
  SetClientSettings(R"({"GameEvents":{"evtCastSpell1":"[Ctrl][q]","evtSame":"[s]","evt":"[e]"},)"
                    R"("HUDEvents":{"Scale":0.5}})");
  iopublisher::HandleResult r = ui->HandleInput("  Kai'Sa \r\n");
  EXPECT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_FALSE(r.quit);
  EXPECT_EQ(TakeOutput(),
            "Champion settings saved\n"
            "Differences from default settings:\n"
            ": <nil> -> [e]\n"
            "CastSpell1: [q] -> [Ctrl][q]\n"
            "Gone: 1 -> <nil>\n"
            "Scale: <nil> -> 0.5\n"
            "\n");
  EXPECT_EQ(Stored("kai'sa.json"),
            R"({"GameEvents":{"evt":"[e]","evtCastSpell1":"[Ctrl][q]","evtSame":"[s]"},)"
            R"("HUDEvents":{"Scale":0.5}})");
}

TEST_F(UITest, NewNameEqualToTheDefaultSaysSoUnderTheHeading) {
  auto ui = ReadyUI(R"({"A":{"b":"[b]"}})");
  SetClientSettings(R"({"A":{"b":"[b]"}})");
  iopublisher::HandleResult r = ui->HandleInput("Zed\n");
  EXPECT_TRUE(r.status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings saved\nDifferences from default settings:\n"
            "None: the same as your default settings\n\n");
}

TEST_F(UITest, OverwritesAStoredNameInAnyCase) {
  auto ui = ReadyUI(R"({"A":{"b":"[default]"}})");
  SetClientSettings(R"({"A":{"evtb":"[1]","Evtc":true}})");
  ASSERT_TRUE(ui->HandleInput("lux\n").status.has_value());
  TakeOutput();

  SetClientSettings(R"({"A":{"evtb":"[2]","Evtc":true,"d":[1,{"x":null}]}})");
  iopublisher::HandleResult r = ui->HandleInput("LUX\n");
  EXPECT_TRUE(r.status.has_value()) << r.status.error().message();
  // Compared with the previous save, not with the default.
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\n"
            "Differences from previously saved settings:\n"
            "d: <nil> -> [1,{\"x\":null}]\n"
            "b: [1] -> [2]\n"
            "\n");
  EXPECT_EQ(Stored("lux.json"), R"({"A":{"Evtc":true,"d":[1,{"x":null}],"evtb":"[2]"}})");
}

TEST_F(UITest, DefaultReCapturesTheDefaultSet) {
  auto ui = ReadyUI(R"({"A":{"b":"[old]","c":null}})");
  SetClientSettings(R"({"A":{"b":"[new]"}})");
  iopublisher::HandleResult r = ui->HandleInput("Default\n");
  EXPECT_TRUE(r.status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\n"
            "Differences from previously saved settings:\n"
            "b: [old] -> [new]\n"
            "c: <nil> -> <nil>\n"
            "\n");
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[new]"}})");
}

TEST_F(UITest, HandleInputFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
    // The message starts with this; empty for the store's own write error,
    // which must come back unchanged.
    std::string want_prefix;
    std::string want_output;
  };
  // A name whose file fits in a directory entry but whose temporary file's
  // name does not: reads find nothing, every write fails.
  const std::string unwritable(245, 'z');
  const Case cases[] = {
      {"stored name unreadable", [&] { std::filesystem::create_directory(dir_ + "/ahri.json"); },
       "Ahri\n", "unable to get game settings: unable to read champion settings data file: ", ""},
      {"client settings unreadable for a new name", [&] { SetClientSettings("nonsense"); }, "Lux\n",
       "Unable to get new game settings: Error decoding GameSettings object from "
       "GetGameSettings response: ",
       "\n"},
      {"client settings unreadable for a stored name",
       [&] {
         Store("jinx.json", R"({"A":{"b":1}})");
         SetClientSettings("[]");
       },
       "Jinx\n",
       "Unable to get new game settings: Error decoding GameSettings object from "
       "GetGameSettings response: ",
       "\n"},
      {"new name not writable", [] {}, unwritable + "\n", "", "\n"},
      {"stored name not writable", [&] { Store(unwritable + ".json", R"({"A":{"b":1}})"); },
       unwritable + "\n", "", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    for (const std::string f : {"ahri.json", "lux.json", "jinx.json", "vi.json", "default.json"}) {
      std::filesystem::remove_all(dir_ + "/" + f, ignored);
    }
    std::filesystem::remove_all(dir_ + "/" + unwritable + ".json", ignored);
    SetClientSettings(R"({"A":{"b":2}})");
    auto ui = ReadyUI("{}");
    ASSERT_NE(ui, nullptr);
    TakeOutput();
    c.arrange();

    iopublisher::HandleResult r = ui->HandleInput(c.line);
    EXPECT_FALSE(r.quit);
    ASSERT_FALSE(r.status.has_value());
    if (c.want_prefix.empty()) {
      // The same error as the store's own, but for the temporary file's
      // unique part.
      Status direct = db_->PutSettings(unwritable, gamesettings::NewGameSettings());
      ASSERT_FALSE(direct.has_value());
      const std::regex unique_part("\\.[0-9]+-[0-9]+\\.tmp");
      EXPECT_EQ(std::regex_replace(r.status.error().message(), unique_part, ".tmp"),
                std::regex_replace(direct.error().message(), unique_part, ".tmp"));
      EXPECT_THAT(r.status.error().message(), EndsWith("File name too long"));
    } else {
      EXPECT_THAT(r.status.error().message(), StartsWith(c.want_prefix));
    }
    EXPECT_EQ(TakeOutput(), c.want_output);
  }
}

// A catalogue of the given champion names, keyed 1, 2, ..., with the given
// ids (none when `ids` is empty).
datadragon::ChampionMap Catalogue(const std::vector<std::string>& names,
                                  const std::vector<std::string>& ids = {}) {
  datadragon::ChampionMap map;
  for (size_t i = 0; i < names.size(); ++i) {
    datadragon::models::Champion champion;
    champion.Key = std::to_string(i + 1);
    champion.Name = names[i];
    if (!ids.empty()) champion.ID = ids.at(i);
    map[champion.Key] = champion;
  }
  return map;
}

TEST_F(UITest, WarnsAfterSavingANameThatNoChampionHas) {
  champions_ = Catalogue(
      {"Ahri", "Azir", "Akali", "Kai'Sa", "Kassadin", "Kayle", "Lulu", "Nunu & Willump", "Nami",
       "Dr. Mundo"},
      {"Ahri", "Azir", "Akali", "Kaisa", "Kassadin", "Kayle", "Lulu", "Nunu", "Nami", "DrMundo"});
  auto ui = ReadyUI(R"({"A":{"b":"[1]"}})");
  SetClientSettings(R"({"A":{"b":"[1]"}})");
  const std::string saved =
      "Champion settings saved\nDifferences from default settings:\n"
      "None: the same as your default settings\n";
  struct Case {
    const char* line;
    std::string want;  // output after the report, before the empty line
  };
  const Case cases[] = {
      {"ahir",
       "No champion has the name \"ahir\", so these settings will not be used unless "
       "one does (\"/group ahir CHAMPION ...\" gives them to champions). Closest champion "
       "names: Ahri, Azir\n"},
      {"willump",
       "No champion has the name \"willump\", so these settings will not be used unless "
       "one does (\"/group willump CHAMPION ...\" gives them to champions). Closest champion "
       "names: Nunu & Willump\n"},
      // The static data's id and a short name of a champion of the catalogue;
      // a short name of a champion missing from it names nothing.
      {"nunu", "Saved as \"Nunu & Willump\"\n"},
      {"kass", "Saved as \"Kassadin\"\n"},
      {"mf",
       "No champion has the name \"mf\", so these settings will not be used unless one "
       "does (\"/group mf CHAMPION ...\" gives them to champions)\n"},
      // A command typed without its slash is saved, and the warning names it.
      {"Help",
       "No champion has the name \"help\", so these settings will not be used unless one "
       "does. Did you mean \"/help\"?\n"},
      // Typed as players type them: the champion's own name.
      {"kaisa", "Saved as \"Kai'Sa\"\n"},
      {"Dr Mundo", "Saved as \"Dr. Mundo\"\n"},
      {"xyzzy",
       "No champion has the name \"xyzzy\", so these settings will not be used "
       "unless one does (\"/group xyzzy CHAMPION ...\" gives them to champions)\n"},
      // Names of the catalogue, in any case and spacing, and "default": no warning.
      {"AHRI", ""},
      {"  kayle\r\n", ""},
      {"LULU", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    iopublisher::HandleResult r = ui->HandleInput(c.line);
    ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
    EXPECT_EQ(TakeOutput(), saved + c.want + "\n");
  }
  EXPECT_EQ(Stored("kai'sa.json"), R"({"A":{"b":"[1]"}})");
  EXPECT_EQ(Stored("dr. mundo.json"), R"({"A":{"b":"[1]"}})");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kaisa.json"));
  // An overwrite answers the same; "default" never.
  SetClientSettings(R"({"A":{"b":"[2]"}})");
  ASSERT_TRUE(ui->HandleInput("KaiSa").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "b: [1] -> [2]\nSaved as \"Kai'Sa\"\n\n");
  ASSERT_TRUE(ui->HandleInput("ahir").status.has_value());
  EXPECT_THAT(TakeOutput(), HasSubstr("Closest champion names: Ahri, Azir\n\n"));
  // A name with a set of its own (saved before names were taken so) is taken
  // as it is, with the warning.
  Store("khazix.json", R"({"A":{"b":"[1]"}})");
  champions_ = Catalogue({"Kha'Zix"});
  ui = ReadyUI(R"({"A":{"b":"[1]"}})");
  ASSERT_TRUE(ui->HandleInput("khazix").status.has_value());
  EXPECT_THAT(TakeOutput(), HasSubstr("Closest champion names: Kha'Zix\n\n"));
  EXPECT_EQ(Stored("khazix.json"), R"({"A":{"b":"[2]"}})");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kha'zix.json"));
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "b: [1] -> [2]\nYour default changed in 1 setting (b: [1] -> [2]); 10 sets follow "
            "it\n\n");
}

TEST_F(UITest, AFailedSaveIsNotWarnedAbout) {
  champions_ = Catalogue({"Ahri"});
  auto ui = ReadyUI("{}");
  SetClientSettings("not json");
  iopublisher::HandleResult r = ui->HandleInput("ahir");
  EXPECT_FALSE(r.status.has_value());
  EXPECT_EQ(TakeOutput(), "\n");
}

TEST_F(UITest, CommandsAreAnsweredFollowedByAnEmptyLine) {
  champions_ = Catalogue({"Ahri"});
  auto ui = ReadyUI(R"({"A":{"b":"[1]"}})");
  SetClientSettings(R"({"A":{"b":"[2]"}})");
  ASSERT_TRUE(ui->HandleInput("Ahri").status.has_value());
  TakeOutput();
  const size_t requests = SettingsRequests();

  // Commands are normalised like names; none reads the client's settings.
  iopublisher::HandleResult r = ui->HandleInput("  /SHOW   AHRI \r\n");
  ASSERT_TRUE(r.status.has_value()) << r.status.error().message();
  EXPECT_FALSE(r.quit);
  EXPECT_EQ(TakeOutput(), "Differences from default settings:\nb: [1] -> [2]\n\n");
  r = ui->HandleInput("/list");
  ASSERT_TRUE(r.status.has_value());
  EXPECT_THAT(TakeOutput(),
              ::testing::MatchesRegex("[0-9-]+ [0-9:]+  default\n[0-9-]+ [0-9:]+  Ahri\n\n"));
  EXPECT_EQ(SettingsRequests(), requests);

  // A command that fails is logged by the publisher, after the empty line.
  r = ui->HandleInput("/show a:b");
  ASSERT_FALSE(r.status.has_value());
  EXPECT_THAT(r.status.error().message(), StartsWith("unable to show settings: "));
  EXPECT_EQ(TakeOutput(), "\n");

  // A save made by mistake is taken back.
  SetClientSettings(R"({"A":{"b":"[3]"}})");
  ASSERT_TRUE(ui->HandleInput("ahri").status.has_value());
  TakeOutput();
  ASSERT_TRUE(ui->HandleInput("/undo ahri").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Settings \"ahri\" put back as they were before their last save or "
            "delete\n\n");
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"b":"[2]"}})");
}

// A client whose settings service is not ready answers null or an empty
// document: nothing is stored under any name, and the line's error says so.
TEST_F(UITest, ACaptureThatHoldsNoSettingIsNotSaved) {
  const std::string kDefault = R"({"A":{"b":"[default]"}})";
  const std::string kLux = R"({"A":{"b":"[lux]"}})";
  for (const char* answer : {"null", "{}", R"({"A":{}})", R"({"A":null,"B":{}})"}) {
    SCOPED_TRACE(answer);
    std::error_code ignored;
    std::filesystem::remove(dir_ + "/ahri.json", ignored);
    auto ui = ReadyUI(kDefault);
    ASSERT_NE(ui, nullptr);
    Store("lux.json", kLux);
    TakeOutput();
    SetClientSettings(answer);
    for (const char* line : {"Ahri\n", "Lux\n", "default\n"}) {
      SCOPED_TRACE(line);
      iopublisher::HandleResult r = ui->HandleInput(line);
      ASSERT_FALSE(r.status.has_value());
      EXPECT_EQ(r.status.error().message(), "the client returned no settings; nothing was saved");
      EXPECT_EQ(TakeOutput(), "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/ahri.json"));
    EXPECT_EQ(Stored("lux.json"), kLux);
    EXPECT_EQ(Stored("default.json"), kDefault);

    // The first-run capture stores no default either; it asks again next time.
    std::filesystem::remove(dir_ + "/default.json");
    auto built = std::async(std::launch::async,
                            [&] { return NewUI(client_, db_, champions_, console_.get(), out_); });
    ASSERT_TRUE(iopublisher::EventuallyTrue([&] { return console_->WaitingForTesting(); }));
    input_->Push("\n");
    auto first_run = built.get();
    ASSERT_FALSE(first_run.has_value());
    EXPECT_EQ(first_run.error().message(),
              "unable to check default settings: unable to get default settings: the client "
              "returned no settings; nothing was saved");
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/default.json"));
  }
}

// "exit" read by the publisher ends the whole process with status 0, from
// the reader thread, while the main thread is busy elsewhere.
TEST_F(UITest, ExitEndsTheProcessFromTheReaderThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plog::SetOutputForTesting(nullptr);
        auto ui = ReadyUI("{}");
        console_->Listen(ui);
        // The process ends without running destructors: tidy up first.
        std::error_code ignored;
        std::filesystem::remove_all(home_.path(), ignored);
        input_->Push("  Exit\r\n");
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::ExitedWithCode(0), "Goodbye!");
}

// The settings document of `json`, for notes and kept changes.
gamesettings::GameSettings PutInDoc(const std::string& json) {
  auto decoded = gamesettings::DecodeGameSettings(json, json::Mode::kWholeText);
  return decoded && decoded->has_value() ? **decoded : gamesettings::GameSettings();
}

// A new default reaches every saved set that held the old default's value
// or lacked the setting; "/undo default" right after takes the whole step
// back, and "/import default" is such a change too.
TEST_F(UITest, TypingDefaultCarriesTheChangeToTheSavedSets) {
  champions_ = Catalogue({"Ahri", "Zed", "Yasuo"});
  Store("ahri.json", R"({"A":{"b":"[p]","c":"[c]"}})");
  Store("zed.json", R"({"A":{"b":"[z]","c":"[c]"}})");
  Store("yasuo.json", R"({"A":{"b":"[y]"}})");
  auto ui = ReadyUI(R"({"A":{"b":"[p]","c":"[c]"}})");
  ASSERT_NE(ui, nullptr);
  SetClientSettings(R"({"A":{"b":"[b]","c":"[c]"}})");
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "b: [p] -> [b]\n"
            "Your default changed in 1 setting (b: [p] -> [b]); 1 set follows it; Yasuo and Zed "
            "keep their own b\n\n");
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"b":"[b]","c":"[c]"}})");
  EXPECT_EQ(Stored("zed.json"), R"({"A":{"b":"[z]","c":"[c]"}})");

  // Saving the same default again changes no set: today's answer alone.
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "None: the same as the settings saved before\n\n");

  // The client holds the undone default: the restored one goes in.
  SetClientWrites(/*applyPatches=*/true, /*saveStatus=*/204);
  ASSERT_TRUE(ui->HandleInput("/undo default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Your default and the 1 set that followed its last change are put back as they were "
            "before it\nThe client holds it now, saved to your account\n\n");
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[p]","c":"[c]"}})");
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"b":"[p]","c":"[c]"}})");

  Result<std::string> code = EncodeShareCode(PutInDoc(R"({"A":{"c":"[i]"}})"));
  ASSERT_TRUE(code.has_value());
  ASSERT_TRUE(ui->HandleInput("/import default " + *code).status.has_value());
  EXPECT_THAT(TakeOutput(),
              HasSubstr("c: [c] -> [i]\nYour default changed in 1 setting (c: [c] -> [i]); 3 "
                        "sets follow it\n\n"));
  EXPECT_EQ(Stored("yasuo.json"), R"({"A":{"b":"[y]","c":"[i]"}})");
}

// "default" typed while the client holds a set that Orvik put in for a
// champion saves nothing the first time; whatever else the note says, it
// saves as before.
TEST_F(UITest, DefaultTypedOverAChampionsSetOrvikPutInSavesNothingAtFirst) {
  const std::string defaults = R"({"A":{"b":"[1]","c":"[1]"}})";
  const std::string kaisa = R"({"A":{"b":"[k]","c":"[1]"}})";
  struct Case {
    const char* name;
    std::optional<aftergame::PutIn> note;
    std::string client;
    const char* refusal;  // nullptr: saved at once
  };
  const Case cases[] = {
      {"at lock-in", aftergame::PutIn{"Kai'Sa", "Kai'Sa", PutInDoc(kaisa), "lock-in"}, kaisa,
       "Nothing saved: the client holds Kai'Sa's set (Orvik put it in at lock-in), not your "
       "default. Type \"default\" again to save it as your default anyway, or \"/apply default\" "
       "first to start from your default\n"},
      {"a group's set", aftergame::PutIn{"Syndra", "mages", PutInDoc(kaisa), "the game's start"},
       R"({"A":{"b":"[k]","c":"[2]"}})",
       "Nothing saved: the client holds the set \"mages\" (Orvik put it in for Syndra at the "
       "game's start), not your default."},
      {"by /apply", aftergame::PutIn{"kai'sa", "kai'sa", PutInDoc(kaisa), "/apply"}, kaisa,
       "Nothing saved: the client holds the set \"kai'sa\" (put in with \"/apply kai'sa\")"},
      {"the default put back",
       aftergame::PutIn{"", "default", PutInDoc(defaults), "the game's end"},
       R"({"A":{"b":"[2]","c":"[1]"}})", nullptr},
      {"nothing put in since the start", std::nullopt, kaisa, nullptr},
      {"the player set every key up anew",
       aftergame::PutIn{"Kai'Sa", "Kai'Sa", PutInDoc(kaisa), "lock-in"},
       R"({"A":{"b":"[3]","c":"[3]"}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto kept = std::make_shared<aftergame::KeptSettings>();
    if (c.note) kept->NotePutIn(*c.note);
    std::shared_ptr<UI> ui = ReadyUI(defaults, kept);
    ASSERT_NE(ui, nullptr);
    SetClientSettings(c.client);
    ASSERT_TRUE(ui->HandleInput("default").status.has_value());
    if (c.refusal != nullptr) {
      const std::string answer = TakeOutput();
      EXPECT_THAT(answer, StartsWith(c.refusal));
      EXPECT_THAT(answer, EndsWith("\n\n"));
      EXPECT_EQ(Stored("default.json"), defaults);
      // Typed again at once, it saves.
      ASSERT_TRUE(ui->HandleInput("default").status.has_value());
    }
    EXPECT_THAT(TakeOutput(), StartsWith("Champion settings overwritten\n"));
    EXPECT_EQ(Stored("default.json"), c.client);
  }
}

TEST_F(UITest, ADefaultRefusedOnceIsRefusedAgainAfterAnotherLine) {
  auto kept = std::make_shared<aftergame::KeptSettings>();
  kept->NotePutIn({"Kai'Sa", "Kai'Sa", PutInDoc(R"({"A":{"b":"[k]"}})"), "lock-in"});
  std::shared_ptr<UI> ui = ReadyUI(R"({"A":{"b":"[1]"}})", kept);
  ASSERT_NE(ui, nullptr);
  SetClientSettings(R"({"A":{"b":"[k]"}})");
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  ASSERT_TRUE(ui->HandleInput("/list").status.has_value());
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[1]"}})");
}

// A champion's name typed while the client holds another champion's set
// that Orvik put in saves, and says which settings of that set came along.
TEST_F(UITest, ANameTypedOverAnotherChampionsSetNamesWhatCameAlong) {
  auto kept = std::make_shared<aftergame::KeptSettings>();
  kept->NotePutIn(
      {"Kai'Sa", "Kai'Sa", PutInDoc(R"({"A":{"b":"[k]","c":"[k]","d":"[1]"}})"), "lock-in"});
  std::shared_ptr<UI> ui = ReadyUI(R"({"A":{"b":"[1]","c":"[1]","d":"[1]"}})", kept);
  ASSERT_NE(ui, nullptr);
  SetClientSettings(R"({"A":{"b":"[k]","c":"[1]","d":"[n]"}})");
  ASSERT_TRUE(ui->HandleInput("nunu").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings saved\nDifferences from default settings:\nb: [1] -> [k]\n"
            "d: [1] -> [n]\n"
            "These settings hold 1 setting of Kai'Sa's set (Orvik put it in at lock-in) where it "
            "differs from your default: b. To save only your change, type \"/apply default\", "
            "make the change again and type \"nunu\"\n\n");
  EXPECT_EQ(Stored("nunu.json"), R"({"A":{"b":"[k]","c":"[1]","d":"[n]"}})");
  // Kai'Sa's own set, saved again: nothing to say.
  ASSERT_TRUE(ui->HandleInput("kai'sa").status.has_value());
  EXPECT_THAT(TakeOutput(), ::testing::Not(HasSubstr("These settings hold")));
}

// "/keep" while a game runs says the offer comes after it; once saved, a
// second "/keep" has nothing new to keep.
TEST_F(UITest, KeepWhileAGameRunsAndKeepTwice) {
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::shared_ptr<UI> ui = ReadyUI(R"({"A":{"b":"[1]"}})", kept);
  ASSERT_NE(ui, nullptr);
  aftergame::Changed changed;
  changed.champion = "Kai'Sa";
  changed.after = PutInDoc(R"({"A":{"b":"[3]"}})");
  changed.changes["A"]["b"] = true;
  kept->Remember(changed);

  kept->NoteGameOn();
  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "A game is still on: what you change in it is offered once it is over, and \"/keep\" "
            "saves it then\n\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kai'sa.json"));

  kept->NoteGameOver();
  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Champion settings saved\n"));
  for (const char* line : {"/keep", "/keep"}) {
    ASSERT_TRUE(ui->HandleInput(line).status.has_value());
    EXPECT_EQ(TakeOutput(),
              "Nothing new to keep: the settings changed during the last game are saved as "
              "\"Kai'Sa\" already\n\n");
  }
  ASSERT_TRUE(ui->HandleInput("/keep default").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Champion settings overwritten\n"));
  ASSERT_TRUE(ui->HandleInput("/keep default").status.has_value());
  EXPECT_THAT(TakeOutput(), StartsWith("Nothing new to keep"));
}

// A game of Ahri in which only E was rebound: "/keep" lays that change over
// her set as it stands now (a new default carried into it since stays), and
// "/keep default" lays it over the default, so her own Q reaches neither the
// default nor the sets that follow it. Between games the new default goes
// into the client, which holds the old one, and is saved to the account.
TEST_F(UITest, KeepLaysOnlyTheGamesChangesOverTheirSet) {
  champions_ = Catalogue({"Ahri", "Zed"});
  Store("ahri.json", R"({"K":{"E":"[e]","Q":"[1]","Shop":"[p]"}})");
  Store("zed.json", R"({"K":{"E":"[e]","Q":"[q]","Shop":"[p]"}})");
  auto kept = std::make_shared<aftergame::KeptSettings>();
  std::shared_ptr<UI> ui = ReadyUI(R"({"K":{"E":"[e]","Q":"[q]","Shop":"[p]"}})", kept);
  ASSERT_NE(ui, nullptr);
  aftergame::Changed changed;
  changed.champion = "Ahri";
  changed.set = "Ahri";
  changed.before = PutInDoc(R"({"K":{"E":"[e]","Q":"[1]","Shop":"[p]"}})");
  changed.after = PutInDoc(R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[p]"}})");
  changed.changes = gamesettings::GetChanges(changed.before, changed.after);
  kept->Remember(changed);
  kept->NotePutIn(
      {"", "default", PutInDoc(R"({"K":{"E":"[e]","Q":"[q]","Shop":"[p]"}})"), "the game's end"});

  // A new default since the game: the shop on [b], carried into both sets.
  SetClientSettings(R"({"K":{"E":"[e]","Q":"[q]","Shop":"[b]"}})");
  ASSERT_TRUE(ui->HandleInput("default").status.has_value());
  TakeOutput();
  const std::vector<std::string> writes = Writes();

  ASSERT_TRUE(ui->HandleInput("/keep").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "E: [e] -> [Alt][e]\n\n");
  EXPECT_EQ(Stored("ahri.json"), R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})");
  EXPECT_EQ(Writes(), writes);  // a champion's set goes into the client at its game
  ASSERT_TRUE(ui->HandleInput("/undo ahri").status.has_value());
  TakeOutput();

  SetClientWrites(/*applyPatches=*/true, /*saveStatus=*/204);
  ASSERT_TRUE(ui->HandleInput("/keep default").status.has_value());
  EXPECT_EQ(TakeOutput(),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "E: [e] -> [Alt][e]\n"
            "Your default changed in 1 setting (E: [e] -> [Alt][e]); 2 sets follow it\n"
            "The client holds your new default now, saved to your account\n\n");
  EXPECT_EQ(Stored("default.json"), R"({"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})");
  EXPECT_EQ(Stored("ahri.json"), R"({"K":{"E":"[Alt][e]","Q":"[1]","Shop":"[b]"}})");
  EXPECT_EQ(Stored("zed.json"), R"({"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})");
  std::vector<std::string> expected = writes;
  expected.push_back(R"(PATCH {"K":{"E":"[Alt][e]","Q":"[q]","Shop":"[b]"}})");
  expected.push_back("SAVE");
  EXPECT_EQ(Writes(), expected);
}

// "/undo default" takes one change of the default back, whole, each time;
// between games the default put back goes into the client, but only over
// the undone default: not during a game, not over a set put in with
// "/apply", not over settings the player changed in the client since.
TEST_F(UITest, UndoDefaultPutsTheRestoredDefaultIntoTheClientBetweenGames) {
  static constexpr char kD0[] = R"({"K":{"E":"[e]","Shop":"[p]"}})";
  static constexpr char kD1[] = R"({"K":{"E":"[e]","Shop":"[b]"}})";
  static constexpr char kD2[] = R"({"K":{"E":"[x]","Shop":"[b]"}})";
  constexpr char kHeld[] = "The client holds it now, saved to your account\n";
  const struct {
    const char* name;
    std::function<void(aftergame::KeptSettings&)> arrange;
    std::string client;  // what the client holds at the undo
    bool written;
  } cases[] = {
      {"between games", [](aftergame::KeptSettings&) {}, kD2, true},
      {"during a game", [](aftergame::KeptSettings& k) { k.NoteGameOn(); }, kD2, false},
      {"after \"/apply ahri\"",
       [](aftergame::KeptSettings& k) {
         k.NotePutIn({"ahri", "ahri", PutInDoc(kD2), "/apply"});
       },
       kD2, false},
      {"the player changed the client since", [](aftergame::KeptSettings&) {},
       R"({"K":{"E":"[q]","Shop":"[b]"}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ + "/history");
    std::filesystem::remove(dir_ + "/orvik.defaultstep");
    Store("ahri.json", kD0);
    auto kept = std::make_shared<aftergame::KeptSettings>();
    std::shared_ptr<UI> ui = ReadyUI(kD0, kept);
    ASSERT_NE(ui, nullptr);
    SetClientWrites(/*applyPatches=*/false, /*saveStatus=*/204);
    for (const char* next : {kD1, kD2}) {
      SetClientSettings(next);
      ASSERT_TRUE(ui->HandleInput("default").status.has_value());
    }
    ASSERT_EQ(Stored("ahri.json"), kD2);
    TakeOutput();
    c.arrange(*kept);
    SetClientSettings(c.client);
    SetClientWrites(/*applyPatches=*/true, /*saveStatus=*/204);
    const size_t writes = Writes().size();

    // Each undo takes one change back, Ahri's set with the default.
    const struct { const char* defaults; } undos[] = {{kD1}, {kD0}};
    for (const auto& undo : undos) {
      ASSERT_TRUE(ui->HandleInput("/undo default").status.has_value());
      const std::string answer = TakeOutput();
      EXPECT_THAT(answer, StartsWith("Your default and the 1 set that followed its last change "
                                     "are put back as they were before it\n"));
      EXPECT_EQ(answer.find(kHeld) != std::string::npos, c.written) << answer;
      EXPECT_EQ(Stored("default.json"), undo.defaults);
      EXPECT_EQ(Stored("ahri.json"), undo.defaults);
    }
    const std::vector<std::string> all = Writes();
    const std::vector<std::string> fresh(all.begin() + static_cast<long>(writes), all.end());
    if (c.written) {
      EXPECT_THAT(fresh, ElementsAre(std::string("PATCH ") + kD1, "SAVE",
                                     std::string("PATCH ") + kD0, "SAVE"));
    } else {
      EXPECT_THAT(fresh, IsEmpty());
    }
  }
}

// A new default whose write into one set is refused half-way is taken back
// at once, and the answer says so; nothing is left for a start to finish.
TEST_F(UITest, ADefaultRefusedHalfWaySaysItIsTakenBack) {
  champions_ = Catalogue({"Ahri"});
  const std::string unwritable(245, 'z');
  Store("ahri.json", R"({"K":{"Shop":"[p]"}})");
  Store(unwritable + ".json", R"({"K":{"Shop":"[p]"}})");
  auto ui = ReadyUI(R"({"K":{"Shop":"[p]"}})");
  ASSERT_NE(ui, nullptr);
  SetClientSettings(R"({"K":{"Shop":"[b]"}})");
  iopublisher::HandleResult r = ui->HandleInput("default");
  ASSERT_FALSE(r.status.has_value());
  EXPECT_THAT(r.status.error().message(), EndsWith("File name too long"));
  const std::string answer = TakeOutput();
  EXPECT_THAT(answer,
              StartsWith("Nothing saved: the set " + unwritable + " could not be written ("));
  EXPECT_THAT(answer, EndsWith("), so your new default is taken back: your default and your sets "
                               "are as they were\n\n"));
  EXPECT_EQ(Stored("default.json"), R"({"K":{"Shop":"[p]"}})");
  EXPECT_EQ(Stored("ahri.json"), R"({"K":{"Shop":"[p]"}})");
  Result<std::optional<std::string>> recovered = defaults::RecoverStep(*db_);
  ASSERT_TRUE(recovered.has_value());
  EXPECT_FALSE(recovered->has_value());
}

// A name typed saves what the client holds; when that gives back keys the
// set had of its own (the client held the default, or another champion's
// set that Orvik put in), the answer names them and how to get them back.
TEST_F(UITest, ASaveThatGivesBackKeysOfTheSetsOwnSaysSo) {
  champions_ = Catalogue({"Kai'Sa", "Ahri"});
  constexpr char kDefaults[] = R"({"A":{"b":"[1]","c":"[1]","d":"[1]"}})";
  constexpr char kKaisa[] = R"({"A":{"b":"[k]","c":"[k]","d":"[1]"}})";
  const struct {
    const char* name;
    std::optional<aftergame::PutIn> putIn;
    const char* client;
    const char* notice;  // nullptr: none
  } cases[] = {
      {"the client held the default", std::nullopt, R"({"A":{"b":"[1]","c":"[1]","d":"[n]"}})",
       "This save gives back 2 settings that Kai'Sa had of its own: b, c. \"/undo kai'sa\" "
       "brings them back\n"},
      {"the client held Ahri's set",
       aftergame::PutIn{"Ahri", "Ahri", PutInDoc(R"({"A":{"b":"[a]","c":"[1]","d":"[1]"}})"),
                        "lock-in"},
       R"({"A":{"b":"[a]","c":"[k]","d":"[n]"}})",
       "This save gives back 1 setting that Kai'Sa had of its own: b. \"/undo kai'sa\" brings "
       "it back\n"},
      {"the client held her own set", std::nullopt, R"({"A":{"b":"[k]","c":"[k]","d":"[n]"}})",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store("kai'sa.json", kKaisa);
    auto kept = std::make_shared<aftergame::KeptSettings>();
    if (c.putIn) kept->NotePutIn(*c.putIn);
    std::shared_ptr<UI> ui = ReadyUI(kDefaults, kept);
    ASSERT_NE(ui, nullptr);
    TakeOutput();
    SetClientSettings(c.client);
    ASSERT_TRUE(ui->HandleInput("kai'sa").status.has_value());
    const std::string answer = TakeOutput();
    EXPECT_THAT(answer, StartsWith("Champion settings overwritten\n"));
    if (c.notice == nullptr) {
      EXPECT_THAT(answer, ::testing::Not(HasSubstr("gives back")));
    } else {
      EXPECT_THAT(answer, HasSubstr(c.notice));
    }
    EXPECT_EQ(Stored("kai'sa.json"), c.client);
    ASSERT_TRUE(ui->HandleInput("/undo kai'sa").status.has_value());
    EXPECT_EQ(Stored("kai'sa.json"), kKaisa);
    TakeOutput();
  }
}

}  // namespace
}  // namespace orvik::ui
