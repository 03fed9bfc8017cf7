/*
 * Drives RunCommand with typed lines and checks what it answers, what is left in the store's files
 * and what reaches the client. The test class opens a store in a scratch home, starts an HTTPS
 * server that plays the client, and collects answers in a temporary file. Run marks the end of
 * that file, runs one line and returns what was added after the mark. The server's handler and the
 * test body share the fake client's settings and modes, so both take the same mutex. Many tables
 * run their rows against one store, so a row can depend on the rows before it.
 */
#include "ui/commands.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/printf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/https_server_for_test.h"
#include "lolclient/loopback_client_for_test.h"
#include "plog/log_capture_for_test.h"
#include "settingsdb/scratch_home_for_test.h"
#include "testutil/temp_dir.h"
#include "ui/output_for_test.h"
#include "ui/share_code.h"

namespace orvik::ui {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A std::string, so that file names can be added with "+". The macro has to expand to a string
// literal, because it is joined to "/certs" by literal concatenation.
const std::string kCerts = ORVIK_TESTDATA_DIR "/certs";
// The one path under which the fake client serves its settings. Apart from a POST to the save
// path, a request for another path gets 404.
constexpr char kSettingsPath[] = "/lol-game-settings/v1/input-settings";

// How the fake client answers a PATCH of its settings.
enum class PatchMode { kTake, kIgnore, kRefuse, kTakeAndAddASetting };

// Gives each test its own store, fake client, notes of applied sets and answer file. State is
// therefore carried from one Run to the next within a test, but not between tests.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    // Read before the store is opened, so that TearDown returns to the directory the test began in
    // even if opening the store changes it.
    original_cwd_ = std::filesystem::current_path();
    auto db = settingsdb::OpenInScratchHome(home_.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;
    dir_ = db_->path();

    // Holds the lock for the whole request, because the server handles requests on other threads
    // than the one the test body runs on. The handler captures `this`, so the members it uses must
    // outlive the server.
    server_ = std::make_unique<testing::HttpsTestServer>(
        kCerts, "server", [this](const testing::SeenRequest& req, httplib::Response& res) {
          std::lock_guard<std::mutex> lock(mu_);
          // Checked before the settings path, or a save would fall into the 404 below. It changes
          // no settings; a test picks the outcome through save_status_.
          if (req.method == "POST" && req.path == "/lol-game-settings/v1/save") {
            res.status = save_status_;
            return;
          }
          if (req.path != kSettingsPath) {
            res.status = 404;
            return;
          }
          // A taken PATCH replaces the whole document with the body; nothing is merged. With
          // kIgnore neither branch below matches, so the answer is 200 with the old settings, and
          // only reading them back shows that nothing was taken.
          if (req.method == "PATCH") {
            // Returns before anything is stored, so a refused PATCH leaves the settings as they
            // were.
            if (patch_mode_ == PatchMode::kRefuse) {
              res.status = 500;
              return;
            }
            if (patch_mode_ == PatchMode::kTake) client_settings_ = req.body;
            if (patch_mode_ == PatchMode::kTakeAndAddASetting) {
              // A client newer than the set: one more section it never had.
              client_settings_ = req.body;
              // Position 1 is just after the opening brace: {"A":1} would become
              // {"WASD":{"Up":"[w]"},"A":1}. The inserted text ends with a comma, so the body must
              // be an object with at least one member.
              client_settings_.insert(1, R"("WASD":{"Up":"[w]"},)");
            }
          }
          // Reached by a GET and by a PATCH that was not refused; both are answered with the
          // document as it now stands.
          res.status = 200;
          res.set_content(client_settings_, "application/json");
        });
    // Made after the server, whose port it needs. It is given the test authority's certificate to
    // check the server's against.
    client_ = lolclient::NewLoopbackClientForTest(server_->port_text(), kCerts + "/ca.pem");
    // Opened for writing and reading, which lets answers be read back; the system removes the file
    // when it is closed.
    out_ = std::tmpfile();
  }

  void TearDown() override {
    // Answers are written by the log's writer: all of them before the file
    // goes.
    (void)plog::Flush();
    std::fclose(out_);
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow. home_ is destroyed only after TearDown has returned.
    std::filesystem::current_path(original_cwd_);
  }

  // Runs `line` and gives back what it wrote; `status` gets its outcome.
  std::string Run(const std::string& line, Status* status = nullptr) {
    // The file gathers the answers of the whole test, so the position at this point is where the
    // answer to this line will begin.
    std::fflush(out_);
    long start = std::ftell(out_);
    // The list of names is converted to a catalogue that lives until the call returns. No groups
    // are passed, so these tests see the answers without the group additions.
    Status s = RunCommand(line, *client_, *db_, champions_, &kept_, out_);
    if (status != nullptr) {
      *status = s;
    } else {
      // Without a `status` to fill, a failure fails the test. The error is read only when the
      // expectation fails, so a success is not asked for its error.
      EXPECT_TRUE(s.has_value()) << line << ": " << s.error().message();
    }
    return OutputFrom(out_, start);
  }

  // Writes straight into the store's directory, past PutSettings, so no earlier generation is kept
  // in the history. `file` is the full file name with its extension, in the lower case the store
  // uses for champions.
  void Store(const std::string& file, const std::string& content) {
    testutil::WriteFile(dir_ + "/" + file, content);
  }
  // Gives the exact bytes of the file; the tests count on "" when the file does not exist.
  std::string Stored(const std::string& file) { return testutil::ReadFile(dir_ + "/" + file); }

  // Changes both values under one lock, so that a request sees either the old pair or the new one.
  void SetClient(std::string settings, PatchMode mode) {
    std::lock_guard<std::mutex> lock(mu_);
    client_settings_ = std::move(settings);
    patch_mode_ = mode;
  }
  std::string ClientSettings() {
    std::lock_guard<std::mutex> lock(mu_);
    return client_settings_;
  }
  // Holds the requests since SetUp, so a caller that wants those of one line must note the count
  // before it.
  std::vector<testing::SeenRequest> Requests() { return server_->seen(); }

  // Declared first and so destroyed last, after the store and the server that were set up later.
  testutil::TempDir home_;
  std::filesystem::path original_cwd_;
  std::shared_ptr<settingsdb::SettingsDB> db_;
  std::string dir_;
  std::mutex mu_;
  std::string client_settings_ = "{}";
  PatchMode patch_mode_ = PatchMode::kTake;
  // 204 is a success without a body; a test sets 500 to have the save to the account refused.
  int save_status_ = 204;
  // Declared after the mutex and the values its handler reads, so it is destroyed before them.
  std::unique_ptr<testing::HttpsTestServer> server_;
  std::shared_ptr<lolclient::LoLClient> client_;
  // Names with an apostrophe, a full stop, spaces and "&" exercise the name rule. Zed is left out
  // on purpose of the tables: "zed" is answered as a plain name, while "lux" without a set is
  // answered as a champion who uses the default.
  std::vector<std::string> champions_ = {"Ahri", "Kai'Sa", "Dr. Mundo", "Lux", "Nunu & Willump"};
  // Shared by the Run calls of a test, which is how "/status" can report an earlier "/apply".
  aftergame::KeptSettings kept_;
  std::FILE* out_ = nullptr;
};

// Sets the file's last change to `seconds` and gives it back as local time,
// the way /list shows it.
std::string Touch(const std::string& path, std::time_t seconds) {
  // The first entry is the access time, the second the modification time; both get the same
  // second.
  struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  EXPECT_EQ(utimes(path.c_str(), times), 0) << path;
  std::tm local{};
  // Local time, like the listing, so the expected text follows the time zone of the machine that
  // runs the test.
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

TEST_F(CommandsTest, List) {
  EXPECT_EQ(Run("/list"), "No saved settings\n");

  Store("ahri.json", "{}");
  // Touch has to come after Store, since writing the file gives it the current time.
  const std::string ahri = Touch(dir_ + "/ahri.json", 1765876200);
  // A champion's set under the champion's display name.
  EXPECT_EQ(Run("/list"), ahri + "  Ahri\n");

  Store("nunu & willump.json", "{}");
  Store("default.json", "{}");
  Store("kai'sa.json", "{}");
  // The times do not follow the names: "nunu & willump" is older than "ahri" yet is listed after
  // it, and "default" comes first by rule. A listing sorted by time would not match.
  const std::string nunu = Touch(dir_ + "/nunu & willump.json", 1700000000);
  const std::string def = Touch(dir_ + "/default.json", 1600000000);
  const std::string kaisa = Touch(dir_ + "/kai'sa.json", 1765900000);
  // Earlier generations and temporary files are no sets.
  ASSERT_TRUE(db_->PutSettings("ahri", gamesettings::GameSettings{{"A", std::nullopt}}));
  // PutSettings has rewritten the file and so changed its time; this brings back the time that
  // `ahri` was formatted from.
  Touch(dir_ + "/ahri.json", 1765876200);
  Store("zed.json.tmp", "{}");
  // A file name that would retitle the terminal is shown escaped.
  Store("zz\x1b]0;title\x07.json", "{}");
  const std::string title = Touch(dir_ + "/zz\x1b]0;title\x07.json", 1765900000);
  // Words after "/list" are ignored. The doubled backslashes expect the printed characters \x1b
  // and \x07, not the control bytes in the file name.
  EXPECT_EQ(Run("/list   ignored"), def + "  default\n" + ahri + "  Ahri\n" + kaisa + "  Kai'Sa\n" +
                                        nunu + "  Nunu & Willump\n" + title +
                                        "  zz\\x1b]0;title\\x07\n");
}

TEST_F(CommandsTest, Show) {
  // Four settings: two in "A", two in "B" and none in "C", which is null. A null section adds
  // nothing to the count or to the differences.
  Store("default.json", R"({"A":{"evtb":"[1]","c":true},"B":{"d":1,"e":2},"C":null})");
  // Lacks "e", which is shown as a change to <nil>, and the section "C", which gives no line.
  // "evtb" is shown as "b", without its "evt".
  Store("ahri.json", R"({"A":{"evtb":"[2]","c":true},"B":{"d":1}})");
  Store("zed.json", R"({"A":{"evtb":"[1]","c":true},"B":{"d":1,"e":2},"C":null})");
  // An empty file counts as no saved set, not as a set without settings.
  Store("empty.json", "");
  struct Case {
    const char* line;
    std::string want;
  };
  const Case cases[] = {
      {"/show ahri", "Differences from default settings:\nb: [1] -> [2]\ne: 2 -> <nil>\n"},
      {"/show zed",
       "Differences from default settings:\nNone: the same as your default settings\n"},
      {"/show\tahri", "Differences from default settings:\nb: [1] -> [2]\ne: 2 -> <nil>\n"},
      {"/show default", "The default settings hold 4 settings\n"},
      // A champion's name: it uses the default; any other name: the closest
      // names saved.
      {"/show lux", "No saved settings for \"lux\": Lux uses your default settings\n"},
      {"/show empty", "No saved settings for \"empty\"\n"},
      {"/show ahir", "No saved settings for \"ahir\". Closest saved names: Ahri\n"},
      {"/show zedd", "No saved settings for \"zedd\". Closest saved names: zed\n"},
      {"/show", "/show needs a name: /show NAME\n"},
      {"/show   ", "/show needs a name: /show NAME\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.want);
  }
  // "/show" answers from the store alone, so the client must not have been asked anything.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(CommandsTest, ApplyPatchesOnceAndReadsBack) {
  // Written in the canonical encoding, because it is compared byte for byte with the PATCH body
  // and with the client's document.
  const std::string ahri = R"({"A":{"b":"[2]"},"B":{"c":true}})";
  Store("ahri.json", ahri);
  Store("default.json", R"({"A":{"b":"[1]"}})");
  struct Case {
    const char* name;
    const char* line;
    PatchMode mode;
    std::string want;
    std::vector<std::string> methods;  // requests made
    std::string client_after;
  };
  // The order is PATCH, GET to read back, then POST to save to the account. The POST is made even
  // when the settings read back differ. A setting that the client adds does not count as a
  // difference, since the set's own values are all there.
  const Case cases[] = {
      {"taken",
       "/apply ahri",
       PatchMode::kTake,
       "Settings \"ahri\" applied: the client took them\n",
       {"PATCH", "GET", "POST"},
       ahri},
      {"default",
       "/apply default",
       PatchMode::kTake,
       "Settings \"default\" applied: the client took them\n",
       {"PATCH", "GET", "POST"},
       R"({"A":{"b":"[1]"}})"},
      {"ignored",
       "/apply ahri",
       PatchMode::kIgnore,
       "Settings \"ahri\" sent, but the client did not take them: its settings read back "
       "differ\n",
       {"PATCH", "GET", "POST"},
       "{}"},
      {"the client adds a setting",
       "/apply ahri",
       PatchMode::kTakeAndAddASetting,
       "Settings \"ahri\" applied: the client took them\n",
       {"PATCH", "GET", "POST"},
       R"({"WASD":{"Up":"[w]"},"A":{"b":"[2]"},"B":{"c":true}})"},
      {"not stored",
       "/apply lux",
       PatchMode::kTake,
       "No saved settings for \"lux\": Lux uses your default settings\n",
       {},
       "{}"},
      {"no name", "/apply", PatchMode::kTake, "/apply needs a name: /apply NAME\n", {}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row from an empty document, so that settings left by the row before cannot pass
    // for an apply.
    SetClient("{}", c.mode);
    // Earlier rows have left requests in the list; those from this index on belong to this row.
    const size_t before = Requests().size();
    EXPECT_EQ(Run(c.line), c.want);
    std::vector<testing::SeenRequest> requests = Requests();
    std::vector<std::string> methods;
    for (size_t i = before; i < requests.size(); ++i) methods.push_back(requests[i].method);
    EXPECT_EQ(methods, c.methods);
    // Rows that make no request have no body to look at, and requests[before] would lie past the
    // end.
    if (!methods.empty()) {
      // Compares with a std::string to compare the text; two char pointers would be compared by
      // address.
      EXPECT_EQ(requests[before].body, c.name == std::string("default")
                                           ? R"({"A":{"b":"[1]"}})"
                                           : ahri);  // the canonical encoding
    }
    EXPECT_EQ(ClientSettings(), c.client_after);
    // What was read back is noted for the watcher: a set put in during a
    // game is that game's last apply.
    std::optional<gamesettings::GameSettings> noted = kept_.TakeApplied();
    if (methods.empty()) {
      // Rows that noted a set ran before these, so an empty result also shows that taking a note
      // removes it.
      EXPECT_FALSE(noted.has_value());
    } else {
      ASSERT_TRUE(noted.has_value());
      Result<std::string> encoded = gamesettings::EncodeGameSettings(*noted);
      ASSERT_TRUE(encoded.has_value());
      Result<std::optional<gamesettings::GameSettings>> want =
          gamesettings::DecodeGameSettings(c.client_after, json::Mode::kWholeText);
      ASSERT_TRUE(want.has_value() && want->has_value());
      // What is noted is what was read back, not what was sent: in the "ignored" row that is the
      // empty document, and in the row with the added setting it includes "WASD".
      EXPECT_EQ(*encoded, *gamesettings::EncodeGameSettings(**want));
    }
  }

  // Each PATCH was followed by a save to the account. One that the client
  // refuses is logged; the answer stands.
  for (const testing::SeenRequest& r : Requests()) {
    if (r.method == "POST") {
      EXPECT_EQ(r.path, "/lol-game-settings/v1/save");
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    save_status_ = 500;
  }
  // Capturing begins only here, so the list below must hold the one message of the next apply.
  plog::LogCapture log;
  SetClient("{}", PatchMode::kTake);
  EXPECT_EQ(Run("/apply ahri"), "Settings \"ahri\" applied: the client took them\n");
  EXPECT_THAT(log.Messages(),
              ElementsAre("Unable to save settings to the account: SaveGameSettings "
                          "response code is not 2xx: 500 Internal Server Error"));

  // A refused PATCH is an error, answered with nothing.
  SetClient("{}", PatchMode::kRefuse);
  Status status;
  // Passing `status` tells Run that a failure is expected.
  EXPECT_EQ(Run("/apply ahri", &status), "");
  ASSERT_FALSE(status.has_value());
  EXPECT_THAT(status.error().message(),
              StartsWith("unable to apply settings: PatchGameSettings response code is not "
                         "200: 500"));
}

TEST_F(CommandsTest, DeleteAndUndo) {
  Store("default.json", R"({"A":{"b":"[d]"}})");
  Store("ahri.json", R"({"A":{"b":"[1]"}})");
  // Saves over the file that Store wrote, so "[2]" is the current set and "[1]" the one generation
  // in the history.
  ASSERT_TRUE(db_->PutSettings(
      "ahri", gamesettings::GameSettings{{"A", gamesettings::Section{{"b", json::Value("[2]")}}}}));
  struct Case {
    const char* line;
    std::string want;
    std::string ahri_after;  // "" when there is no file
  };
  // The rows build on each other. The delete keeps "[2]" beside "[1]"; the first undo brings back
  // "[2]", the second "[1]", and the third finds nothing. An undo goes one step further back each
  // time and does not restore what it replaced.
  const Case cases[] = {
      {"/delete default",
       "The default settings cannot be deleted: they are applied for every champion without "
       "settings of its own. Type \"default\" to save them again\n",
       R"({"A":{"b":"[2]"}})"},
      {"/delete lux", "No saved settings for \"lux\": Lux uses your default settings\n",
       R"({"A":{"b":"[2]"}})"},
      {"/delete", "/delete needs a name: /delete NAME\n", R"({"A":{"b":"[2]"}})"},
      {"/delete ahri", "Settings \"ahri\" deleted; \"/undo ahri\" brings them back\n", ""},
      {"/delete ahri", "No saved settings for \"ahri\": Ahri uses your default settings\n", ""},
      {"/undo ahri", "Settings \"ahri\" put back as they were before their last save or delete\n",
       R"({"A":{"b":"[2]"}})"},
      {"/undo ahri", "Settings \"ahri\" put back as they were before their last save or delete\n",
       R"({"A":{"b":"[1]"}})"},
      {"/undo ahri", "Nothing to undo for \"ahri\": no earlier settings are kept\n",
       R"({"A":{"b":"[1]"}})"},
      {"/undo lux", "Nothing to undo for \"lux\": no earlier settings are kept\n",
       R"({"A":{"b":"[1]"}})"},
      {"/undo", "/undo needs a name: /undo NAME\n", R"({"A":{"b":"[1]"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.want);
    // An absent file reads as "", which is what the rows after the delete expect.
    EXPECT_EQ(Stored("ahri.json"), c.ahri_after);
  }
  EXPECT_EQ(Stored("default.json"), R"({"A":{"b":"[d]"}})");
  EXPECT_TRUE(Requests().empty());
}

// "/undo NAME" after "/delete NAME" brings back what was deleted, under the
// name the delete printed: also a short name saved before short names were
// known, which the name rule would otherwise take for the champion's own.
TEST_F(CommandsTest, UndoAfterDeleteBringsBackWhatWasDeleted) {
  // The test class's own list has no Miss Fortune, so this test brings a catalogue and a variant
  // of Run that uses it.
  const ChampionCatalogue catalogue(
      std::vector<CatalogueChampion>{{"Miss Fortune", "MissFortune"}});
  auto RunWith = [&](const std::string& line) {
    std::fflush(out_);
    const long start = std::ftell(out_);
    Status s = RunCommand(line, *client_, *db_, catalogue, &kept_, out_);
    EXPECT_TRUE(s.has_value()) << line << ": " << s.error().message();
    return OutputFrom(out_, start);
  };
  constexpr char kOld[] = R"({"A":{"b":"[old]"}})";
  constexpr char kOwn[] = R"({"A":{"b":"[own]"}})";
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // stored before
    // The history of "mf" kept this long before the delete (negative: none).
    int olderMf;
    const char* deleted;  // the set /delete mf names
    const char* back;     // its file afterwards
    const char* content;
  } cases[] = {
      {"a set saved as \"mf\" before short names", {{"mf.json", kOld}}, -1, "mf", "mf.json", kOld},
      {"Miss Fortune's own set",
       {{"miss fortune.json", kOwn}},
       -1,
       "Miss Fortune",
       "miss fortune.json",
       kOwn},
      {"Miss Fortune's own set, after an older \"mf\" was deleted",
       {{"miss fortune.json", kOwn}},
       3600,
       "Miss Fortune",
       "miss fortune.json",
       kOwn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows use the same names, so history and sets left by one would change which set the next
    // brings back.
    std::filesystem::remove_all(dir_ + "/history");
    for (const char* f : {"mf.json", "miss fortune.json"}) std::filesystem::remove(dir_ + "/" + f);
    // Makes an older history for "mf" while mf.json exists, then dates its entries back by olderMf
    // seconds. With 3600 the delete that follows is clearly the later one.
    if (c.olderMf >= 0) {
      Store("mf.json", kOld);
      ASSERT_EQ(RunWith("/delete mf"), "Settings \"mf\" deleted; \"/undo mf\" brings them back\n");
      for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/history")) {
        (void)Touch(entry.path().string(), std::time(nullptr) - c.olderMf);
      }
    }
    // Stored after the older delete, so that delete finds only mf.json.
    for (const auto& [file, content] : c.files) Store(file, content);
    EXPECT_EQ(RunWith("/delete mf"), fmt::sprintf("Settings \"%s\" deleted; \"/undo %s\" brings "
                                                  "them back\n",
                                                  c.deleted, c.deleted));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + c.back));
    // Typed as "mf" although the delete may have named Miss Fortune. In the last row both names
    // have a history, and the set deleted last has to win over the older "mf".
    EXPECT_EQ(RunWith("/undo mf"),
              fmt::sprintf("Settings \"%s\" put back as they were before their last save or "
                           "delete\n",
                           c.deleted));
    EXPECT_EQ(Stored(c.back), c.content);
  }
}

TEST_F(CommandsTest, HelpAndUnknownCommands) {
  const std::string help = Run("/help");
  EXPECT_THAT(help, StartsWith("Commands:\n"));
  for (const char* command :
       {"/help", "/list", "/show NAME", "/apply NAME", "/delete NAME", "/undo NAME", "/export NAME",
        "/import NAME CODE", "\"default\"", "\"exit\""}) {
    EXPECT_THAT(help, ::testing::HasSubstr(command));
  }
  // The whole text has to match, so "/help" adds nothing of its own around HelpText.
  EXPECT_EQ(help, HelpText());
  // An unknown command names the closest one, or where the list is.
  const struct {
    const char* line;
    const char* want;
  } unknown[] = {
      {"/frobnicate ahri", "Unknown command \"/frobnicate\". \"/help\" lists the commands\n"},
      {"/", "Unknown command \"/\". \"/help\" lists the commands\n"},
      {"/lists", "Unknown command \"/lists\". Did you mean \"/list\"?\n"},
      {"/gruop mages lux", "Unknown command \"/gruop\". Did you mean \"/group\"?\n"},
      {"/stauts", "Unknown command \"/stauts\". Did you mean \"/status\"?\n"},
      {"/dleete ahri", "Unknown command \"/dleete\". Did you mean \"/delete\"?\n"},
  };
  // Run is called without a `status`, so this also checks that an unknown command is an answer to
  // the player and not an error.
  for (const auto& c : unknown) EXPECT_EQ(Run(c.line), c.want) << c.line;
}

// "/delete" takes several names, each the longest run of words that names a
// saved set; a name that names none is answered with the closest saved ones.
TEST_F(CommandsTest, DeleteTakesSeveralNames) {
  Store("default.json", R"({"A":{"b":"[d]"}})");
  for (const char* file : {"ahri.json", "kai'sa.json", "dr. mundo.json", "mages.json"}) {
    Store(file, R"({"A":{"b":"[1]"}})");
  }
  // The line splits into "kaisa", "dr mundo", "mages", "ahir" and "default". Two words make one
  // name where together they name a set, and extra spaces do not matter. A name that fails does
  // not stop those after it, and the answers keep the order typed.
  EXPECT_EQ(Run("/delete kaisa dr mundo  mages ahir default"),
            "Settings \"Kai'Sa\" deleted; \"/undo Kai'Sa\" brings them back\n"
            "Settings \"Dr. Mundo\" deleted; \"/undo Dr. Mundo\" brings them back\n"
            "Settings \"mages\" deleted; \"/undo mages\" brings them back\n"
            "No saved settings for \"ahir\". Closest saved names: Ahri\n"
            "The default settings cannot be deleted: they are applied for every champion without "
            "settings of its own. Type \"default\" to save them again\n");
  for (const char* file : {"kai'sa.json", "dr. mundo.json", "mages.json"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/" + file)) << file;
  }
  // Being suggested as the closest name for "ahir" must not get the set deleted.
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"b":"[1]"}})");
  // Words that name no set between names are one name.
  EXPECT_EQ(Run("/delete no such set ahri"),
            "No saved settings for \"no such set\"\n"
            "Settings \"ahri\" deleted; \"/undo ahri\" brings them back\n");
  EXPECT_EQ(Run("/undo mages"),
            "Settings \"mages\" put back as they were before their last save or delete\n");
}

// What the player typed is echoed with its control and direction characters
// escaped, so that a line cannot drive the terminal or turn the answer
// around.
TEST_F(CommandsTest, TypedNamesAndCommandsAreEchoedEscaped) {
  // The three bytes are the UTF-8 encoding of the one character.
  const std::string bidi = "x\xe2\x80\xae";  // U+202E RIGHT-TO-LEFT OVERRIDE
  // The file name holds the raw bytes. Escaping concerns the echo alone, so the rows below must
  // still find, delete and restore this very file.
  Store(bidi + ".json", R"({"A":{"b":"[2]"}})");
  Store("default.json", R"({"A":{"b":"[1]"}})");
  struct Case {
    std::string line;
    std::string want_start;
  };
  // The last three rows depend on their order: apply needs the set, and undo needs the delete
  // before it.
  const Case cases[] = {
      {"/show ahri\x1b[2J", "No saved settings for \"ahri\\x1b[2J\"\n"},
      {"/export \x07zed", "No saved settings for \"\\x07zed\"\n"},
      {"/\x1b]0;owned\x07", "Unknown command \"/\\x1b]0;owned\\x07\". "},
      {"/apply " + bidi, "Settings \"x\\u202e\" applied: the client took them\n"},
      {"/delete " + bidi, "Settings \"x\\u202e\" deleted; \"/undo x\\u202e\" brings them back\n"},
      {"/undo " + bidi, "Settings \"x\\u202e\" put back as they were"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string answer = Run(c.line);
    EXPECT_THAT(answer, StartsWith(c.want_start));
    // The row compares only the start of the answer, so the whole of it is searched here for the
    // raw characters.
    EXPECT_EQ(answer.find('\x1b'), std::string::npos);
    EXPECT_EQ(answer.find("\xe2\x80\xae"), std::string::npos);
  }
}

TEST_F(CommandsTest, StoreFailuresAreErrors) {
  // Valid JSON, but an array where a settings document must be an object.
  Store("bad.json", "[1]");
  struct Case {
    const char* line;
    const char* want_prefix;
  };
  // Three rows use names that Windows does not allow for files: "\" and ":" cannot be part of one,
  // and "con" is a device. The store refuses them, and the message names the command's action in
  // front.
  const Case cases[] = {
      {"/show bad", "unable to show settings: unable parse data file into champion settings: "},
      {"/apply bad", "unable to apply settings: unable parse data file"},
      {"/show a\\b", "unable to show settings: invalid champion name"},
      {"/delete con", "unable to delete settings: invalid champion name"},
      {"/undo a:b", "unable to undo settings: invalid champion name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Status status;
    EXPECT_EQ(Run(c.line, &status), "");
    ASSERT_FALSE(status.has_value());
    EXPECT_THAT(status.error().message(), StartsWith(c.want_prefix));
  }
  // Only a leading "/" makes a command; an empty line has none.
  EXPECT_TRUE(IsCommand("/x"));
  EXPECT_FALSE(IsCommand("x/"));
  EXPECT_FALSE(IsCommand(""));
}

// The second line of /export's answer: the code.
std::string CodeOf(const std::string& answer) {
  // For "2 settings\norvik1:ab\n" this gives "orvik1:ab". Without a line end, npos + 1 wraps to 0
  // and the whole answer is returned, which then fails the caller's comparison.
  size_t start = answer.find('\n') + 1;
  return answer.substr(start, answer.find('\n', start) - start);
}

TEST_F(CommandsTest, ExportThenImportElsewhere) {
  Store("default.json", R"({"A":{"a":"[1]","b":"[2]","c":"[3]"},"B":{"d":true},"C":null})");
  // Differs from the default in two settings: "a" is changed and "n" is new. The missing "C" holds
  // no setting and does not count. The quotes and the non-ASCII letter check that text survives
  // the trip through a code.
  Store("ahri.json", R"({"A":{"a":"[9]","b":"[2]","c":"[3]","n":"ñ \"q\""},"B":{"d":true}})");
  std::string answer = Run("/export ahri");
  EXPECT_THAT(answer, ::testing::MatchesRegex(
                          "2 settings that differ from your default\norvik1:[a-z2-7]+\n"));
  const std::string code = CodeOf(answer);
  answer = Run("/export default");
  EXPECT_THAT(answer,
              ::testing::MatchesRegex("4 settings: your whole default\norvik1:[a-z2-7]+\n"));
  const std::string whole_default = CodeOf(answer);
  Store("zed.json", R"({"A":{"a":"[1]","b":"[2]","c":"[3]"},"B":{"d":true},"C":null})");
  // With nothing to carry, the code is the bare prefix, which "/import" accepts below.
  EXPECT_EQ(Run("/export zed"),
            "No setting differs: the set is the same as your default\norvik1:\n");
  EXPECT_EQ(Run("/export lux"), "No saved settings for \"lux\": Lux uses your default settings\n");
  EXPECT_EQ(Run("/export"), "/export needs a name: /export NAME\n");

  // Another player: another default, and a set of that name already.
  Store("default.json", R"({"A":{"a":"[q]","b":"[w]"},"D":{"e":1}})");
  std::filesystem::remove(dir_ + "/ahri.json");
  std::filesystem::remove(dir_ + "/zed.json");
  // The code carries only "a" and "n", so "b" comes from the receiving player's default as "[w]"
  // and not from the sender's "[2]".
  EXPECT_EQ(Run("/import ahri " + code),
            "Champion settings saved\nDifferences from default settings:\n"
            "a: [q] -> [9]\nn: <nil> -> ñ \"q\"\n");
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"a":"[9]","b":"[w]","n":"ñ \"q\""},"D":{"e":1}})");
  // Imported again over a saved set: overwritten, kept in the history.
  Store("ahri.json", R"({"A":{"a":"[x]"}})");
  // Spaces around the name and the code are dropped. Over a saved set the differences are counted
  // from that set, so "b" and "e", which the default brings in, are listed too.
  EXPECT_EQ(Run("/import  ahri  " + code + "  "),
            "Champion settings overwritten\nDifferences from previously saved settings:\n"
            "a: [x] -> [9]\nb: <nil> -> [w]\nn: <nil> -> ñ \"q\"\ne: <nil> -> 1\n");
  EXPECT_EQ(Run("/undo ahri"),
            "Settings \"ahri\" put back as they were before their last save or delete\n");
  EXPECT_EQ(Stored("ahri.json"), R"({"A":{"a":"[x]"}})");
  // An empty code is the default itself; a whole default laid over another.
  EXPECT_EQ(Run("/import lux orvik1:"),
            "Champion settings saved\nDifferences from default settings:\n"
            "None: the same as your default settings\n");
  EXPECT_EQ(Stored("lux.json"), Stored("default.json"));
  // The last word is the code and what stands before it is the name, so a name may hold spaces.
  Run("/import nunu & willump " + whole_default);
  // "a" to "d" come from the code and replace the receiver's values; "e" is only in the receiver's
  // default and stays. The sender's null section "C" is not carried over.
  EXPECT_EQ(Stored("nunu & willump.json"),
            R"({"A":{"a":"[1]","b":"[2]","c":"[3]"},"B":{"d":true},"D":{"e":1}})");
  EXPECT_TRUE(Requests().empty());
}

TEST_F(CommandsTest, ImportRefusesBadCodesAndWritesNothing) {
  Store("default.json", R"({"A":{"a":"[1]"}})");
  Store("ahri.json", R"({"A":{"a":"[2]"}})");
  const std::string code = CodeOf(Run("/export ahri"));
  struct Case {
    std::string line;
    std::string want;
  };
  // A single word after "/import" is not enough, even when it is a code. The position of a bad
  // character counts from 1 and includes the prefix, so a "!" added at the end is at size + 1. The
  // last code has 7 + 70000 = 70007 characters, above 65536.
  const Case cases[] = {
      {"/import zed", "/import needs a name and a code: /import NAME CODE\n"},
      {"/import " + code, "/import needs a name and a code: /import NAME CODE\n"},
      {"/import", "/import needs a name and a code: /import NAME CODE\n"},
      {"/import zed ahri",
       "Nothing imported: it is not an Orvik code: it does not begin with \"orvik1:\"\n"},
      {"/import zed " + code.substr(0, code.size() - 3),
       "Nothing imported: the code does not decode: it is cut short\n"},
      {"/import zed " + code + "!", "Nothing imported: the code does not decode: character " +
                                        std::to_string(code.size() + 1) +
                                        " is not one of a code's (a-z, 2-7)\n"},
      {"/import zed " + PackShareCode("[1]"),
       "Nothing imported: the code does not hold a settings document: "},
      {"/import zed orvik1:" + std::string(70000, 'a'),
       "Nothing imported: the code is longer than 64 KB (70007 characters)\n"},
  };
  for (const Case& c : cases) {
    // Cut short, because one of the lines is over 70000 characters long.
    SCOPED_TRACE(c.line.substr(0, 60));
    EXPECT_THAT(Run(c.line), StartsWith(c.want));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/zed.json"));
  }
  // Neither the export nor the refused imports may have kept a generation.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/history"));

  // Without a default there is nothing to lay the code over.
  std::filesystem::remove(dir_ + "/default.json");
  // The same code that a default would let in, so the missing default is the only reason left to
  // refuse it.
  EXPECT_EQ(Run("/import zed " + code),
            "Nothing imported: a code is laid over your default settings, and none are saved. "
            "Set up your defaults in the client and type \"default\" first\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/zed.json"));
}

// Names typed the way players type them are the champion, for every command.
TEST_F(CommandsTest, NamesTypedAsPlayersTypeThem) {
  Store("default.json", R"({"A":{"a":"[1]"}})");
  Store("kai'sa.json", R"({"A":{"a":"[2]"}})");
  EXPECT_EQ(Run("/show kaisa"), "Differences from default settings:\na: [1] -> [2]\n");
  EXPECT_EQ(Run("/apply kai sa"), "Settings \"Kai'Sa\" applied: the client took them\n");
  EXPECT_EQ(ClientSettings(), R"({"A":{"a":"[2]"}})");
  const std::string code = CodeOf(Run("/export kaisa"));
  EXPECT_EQ(Run("/delete kaisa"),
            "Settings \"Kai'Sa\" deleted; \"/undo Kai'Sa\" brings them back\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/kai'sa.json"));
  EXPECT_EQ(Run("/undo kaisa"),
            "Settings \"Kai'Sa\" put back as they were before their last save or delete\n");
  EXPECT_EQ(Stored("kai'sa.json"), R"({"A":{"a":"[2]"}})");

  // "Saved as" is added because the name typed is not the champion's own spelling; the file takes
  // the champion's name in lower case.
  EXPECT_EQ(Run("/import drmundo " + code),
            "Champion settings saved\nDifferences from default settings:\na: [1] -> [2]\n"
            "Saved as \"Dr. Mundo\"\n");
  EXPECT_EQ(Stored("dr. mundo.json"), R"({"A":{"a":"[2]"}})");
  // No champion: stored as typed, with the usual warning.
  EXPECT_EQ(Run("/import nunu " + code),
            "Champion settings saved\nDifferences from default settings:\na: [1] -> [2]\n"
            "No champion has the name \"nunu\", so these settings will not be used unless one "
            "does (\"/group nunu CHAMPION ...\" gives them to champions). Closest champion "
            "names: Nunu & Willump\n");
  // "nunu" is only the beginning of "Nunu & Willump", and the name rule does not complete it, so
  // the set gets a file of its own.
  EXPECT_EQ(Stored("nunu.json"), R"({"A":{"a":"[2]"}})");
  // A name with a set of its own is taken as it is.
  Store("lu x.json", R"({"A":{"a":"[3]"}})");
  // Without its own set "lu x" would be taken for Lux. The second check shows that this does not
  // work backwards: "lux" does not find the set "lu x".
  EXPECT_EQ(Run("/show lu x"), "Differences from default settings:\na: [1] -> [3]\n");
  EXPECT_EQ(Run("/show lux"), "No saved settings for \"lux\": Lux uses your default settings\n");
}

// "/apply" notes the set it put into the client, so that saving what the
// client holds as the default or as another set is worth a word (ui.h); a
// refused apply notes nothing.
TEST_F(CommandsTest, ApplyNotesTheSetItPutIn) {
  Store("default.json", R"({"A":{"b":"[1]"}})");
  Store("ahri.json", R"({"A":{"b":"[2]"}})");
  SetClient("{}", PatchMode::kRefuse);
  Status status;
  // The answer is not needed here; `status` is passed so that the expected refusal does not fail
  // the test inside Run.
  Run("/apply ahri", &status);
  EXPECT_FALSE(status.has_value());
  EXPECT_FALSE(kept_.LastPutIn().has_value());

  SetClient("{}", PatchMode::kTake);
  Run("/apply ahri");
  // Stops the test when nothing was noted, because the lines below read the value without asking
  // again.
  ASSERT_TRUE(kept_.LastPutIn().has_value());
  EXPECT_EQ(kept_.LastPutIn()->set, "ahri");
  EXPECT_EQ(kept_.LastPutIn()->when, "/apply");
  ASSERT_TRUE(kept_.LastPutIn()->document.has_value());
  Run("/apply default");
  // A later apply replaces the note, so it names the set put in last.
  EXPECT_EQ(kept_.LastPutIn()->set, "default");
}

// "/status" says what Orvik knows: the set it last put in, the game, the
// offer (aftergame/status.h has every wording).
TEST_F(CommandsTest, StatusSaysWhichSetTheClientHolds) {
  Store("default.json", R"({"A":{"b":"[1]"}})");
  Store("ahri.json", R"({"A":{"b":"[2]"}})");
  // Asked before anything was applied, to have the answer without a noted set.
  EXPECT_EQ(Run("/status"),
            "Orvik has put no set into the client since it started\nNo game is on\n"
            "Nothing to keep from the last game\n");
  Run("/apply ahri");
  // Only the first line changes: an apply outside a game starts no game and leaves nothing to
  // keep.
  EXPECT_EQ(Run("/status"),
            "The client holds the set \"ahri\" (put in with \"/apply ahri\"), as far as Orvik "
            "knows\nNo game is on\nNothing to keep from the last game\n");
}

}  // namespace
}  // namespace orvik::ui
