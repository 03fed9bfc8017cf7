#include "settingsdb/history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "json/reader.h"
#include "settingsdb/file_system.h"
#include "settingsdb/scratch_home_for_test.h"
#include "settingsdb/settingsdb.h"
#include "testutil/temp_dir.h"

namespace orvik::settingsdb {
namespace {

using gamesettings::GameSettings;
using gamesettings::Section;

// A store in a fresh temporary home directory; the working directory comes
// back afterwards, since opening the store changes it.
class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    original_cwd_ = std::filesystem::current_path();
    Result<std::shared_ptr<SettingsDB>> db = OpenInScratchHome(home_.path());
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;
    dir_ = db_->path();
  }
  void TearDown() override { std::filesystem::current_path(original_cwd_); }

  void Put(const std::string& name, const GameSettings& doc) {
    Status s = db_->PutSettings(name, doc);
    ASSERT_TRUE(s.has_value()) << s.error().message();
  }
  // The document stored under `name`; nothing when none is.
  std::optional<GameSettings> Get(const std::string& name) {
    Result<std::optional<GameSettings>> got = db_->GetSettings(name);
    EXPECT_TRUE(got.has_value()) << got.error().message();
    return got ? *got : std::nullopt;
  }
  // The names of the history folder's files.
  std::set<std::string> HistoryFiles() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir_ + "/history", error)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  testutil::TempDir home_;
  std::filesystem::path original_cwd_;
  std::shared_ptr<SettingsDB> db_;
  std::string dir_;
};

// A small document that tells version `n` apart.
GameSettings Version(int n) {
  return GameSettings{{"GameEvents", Section{{"evtCastSpell1", json::Value(std::to_string(n))}}}};
}

TEST_F(HistoryTest, SavesAndDeletesAreTakenBackInOrder) {
  // Each step is an operation and then the set as it stands (-1: none).
  struct Step {
    const char* op;  // "put N", "delete", "undo", "undo-none", "delete-none"
    int version;
    int want;
  };
  // One step a line, with its comment.
  // clang-format off
  const Step steps[] = {
      {"undo-none", 0, -1},   // nothing stored, nothing to take back
      {"delete-none", 0, -1},
      {"put", 1, 1},          // a first save keeps nothing
      {"undo-none", 0, 1},
      {"put", 2, 2},
      {"put", 2, 2},          // the same content again keeps nothing
      {"put", 3, 3},
      {"delete", 0, -1},
      {"put", 4, 4},          // a save after a delete: nothing stored to keep
      {"undo", 0, 3},         // the delete taken back
      {"undo", 0, 2},
      {"undo", 0, 1},
      {"undo-none", 0, 1},
      {"put", 5, 5},
      {"undo", 0, 1},
  };
  // clang-format on
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << "step " << i++ << ": " << step.op << " " << step.version);
    const std::string op = step.op;
    if (op == "put") {
      Put("Ahri", Version(step.version));
    } else if (op == "delete" || op == "delete-none") {
      Result<bool> deleted = db_->DeleteSettings("ahri");
      ASSERT_TRUE(deleted.has_value()) << deleted.error().message();
      EXPECT_EQ(*deleted, op == "delete");
    } else {
      Result<bool> undone = db_->UndoSettings("AHRI");
      ASSERT_TRUE(undone.has_value()) << undone.error().message();
      EXPECT_EQ(*undone, op == "undo");
    }
    std::optional<GameSettings> want;
    if (step.want >= 0) want = Version(step.want);
    EXPECT_EQ(Get("ahri"), want);
  }
  // Generations are per name: another name's history is its own.
  Put("kai'sa", Version(7));
  Put("kai'sa", Version(8));
  Result<bool> undone = db_->UndoSettings("Kai'Sa");
  ASSERT_TRUE(undone.has_value());
  EXPECT_TRUE(*undone);
  EXPECT_EQ(Get("kai'sa"), Version(7));
  EXPECT_EQ(Get("ahri"), Version(1));
}

TEST_F(HistoryTest, KeepsTheNewestGenerationsOnly) {
  for (int v = 0; v <= kHistoryGenerations + 2; ++v) Put("ahri", Version(v));
  EXPECT_EQ(HistoryFiles().size(), static_cast<size_t>(kHistoryGenerations));
  for (int v = kHistoryGenerations + 1; v >= 2; --v) {
    Result<bool> undone = db_->UndoSettings("ahri");
    ASSERT_TRUE(undone.has_value() && *undone) << v;
    EXPECT_EQ(Get("ahri"), Version(v));
  }
  Result<bool> undone = db_->UndoSettings("ahri");
  ASSERT_TRUE(undone.has_value());
  EXPECT_FALSE(*undone);
  EXPECT_EQ(Get("ahri"), Version(2));
  EXPECT_TRUE(HistoryFiles().empty());
}

TEST_F(HistoryTest, OnlyTheNamesOwnGenerationFilesCount) {
  Put("ahri", Version(1));
  Put("ahri", Version(2));
  // Files of the same folder that are no generation of ahri.json.
  for (const char* other : {"ahri.json.tmp", "ahri.json.9.tmp", "ahri.json.x", "ahri.json.",
                            "ahri.1.json.7", "ahri.jsonx.8", "other.json.9"}) {
    testutil::WriteFile(dir_ + "/history/" + other, R"({"Other":{"x":1}})");
  }
  std::filesystem::create_directory(dir_ + "/history/ahri.json.99");
  Result<std::vector<std::string>> generations = Generations("ahri.json");
  ASSERT_TRUE(generations.has_value()) << generations.error().message();
  EXPECT_EQ(*generations, std::vector<std::string>{"history/ahri.json.1"});

  Result<bool> undone = db_->UndoSettings("ahri");
  ASSERT_TRUE(undone.has_value() && *undone);
  EXPECT_EQ(Get("ahri"), Version(1));
  undone = db_->UndoSettings("ahri");
  ASSERT_TRUE(undone.has_value());
  EXPECT_FALSE(*undone);
}

TEST_F(HistoryTest, AnEmptyFileIsNotKept) {
  testutil::WriteFile(dir_ + "/ahri.json", "");
  Put("ahri", Version(1));
  Result<bool> undone = db_->UndoSettings("ahri");
  ASSERT_TRUE(undone.has_value());
  EXPECT_FALSE(*undone);
}

TEST_F(HistoryTest, ASaveThatCannotKeepThePreviousContentChangesNothing) {
  Put("ahri", Version(1));
  // A file where the history folder should be.
  testutil::WriteFile(dir_ + "/history", "not a folder");
  Status s = db_->PutSettings("ahri", Version(2));
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().message().rfind("unable to keep the previous settings of ahri: ", 0), 0u)
      << s.error().message();
  EXPECT_EQ(Get("ahri"), Version(1));

  Result<bool> deleted = db_->DeleteSettings("ahri");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(Get("ahri"), Version(1));
}

TEST_F(HistoryTest, ADirectoryUnderTheFileNameIsNeitherKeptNorDeleted) {
  std::filesystem::create_directory(dir_ + "/ahri.json");
  Result<bool> deleted = db_->DeleteSettings("ahri");
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(
      deleted.error().message().rfind("unable to delete settings of ahri: remove ahri.json: ", 0),
      0u)
      << deleted.error().message();
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/ahri.json"));
  EXPECT_TRUE(HistoryFiles().empty());
}

// A generation too large for a set is not put back, and the message names
// it; a set too large to read is replaced by a save without being kept.
TEST_F(HistoryTest, FilesOverTheCapAreNeitherPutBackNorKept) {
  Put("ahri", Version(1));
  const std::string oversized = "{}" + std::string(kMaxSetFileBytes - 1, ' ');
  std::filesystem::create_directory(dir_ + "/history");
  testutil::WriteFile(dir_ + "/history/ahri.json.1", oversized);
  Result<bool> undone = db_->UndoSettings("ahri");
  ASSERT_FALSE(undone.has_value());
  EXPECT_EQ(undone.error().message(),
            "unable to restore settings of ahri: history/ahri.json.1 is larger than 1048576 bytes");
  EXPECT_EQ(Get("ahri"), Version(1));

  std::filesystem::remove(dir_ + "/history/ahri.json.1");
  testutil::WriteFile(dir_ + "/lux.json", oversized);
  Put("lux", Version(2));
  EXPECT_EQ(Get("lux"), Version(2));
  EXPECT_EQ(HistoryFiles(), std::set<std::string>{});
}

// A history folder that is a link (it may lead outside the settings
// directory) or a file is refused: a save, a delete and an undo fail, saying
// so, and change nothing there nor in the set.
TEST_F(HistoryTest, AHistoryThatIsNoPlainFolderIsRefused) {
  testutil::TempDir elsewhere;
  for (int n = 1; n <= kHistoryGenerations; ++n) {
    ASSERT_TRUE(testutil::WriteFile(elsewhere.Join("ahri.json." + std::to_string(n)), "{}"));
  }
  const std::set<std::string> there = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }();
  const std::string refused =
      "the folder history in the settings folder is a link or a file, not a plain folder, so "
      "earlier settings are neither kept nor put back: make it a plain folder";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a link to a folder",
       [&] { std::filesystem::create_directory_symlink(elsewhere.path(), dir_ + "/history"); }},
      {"a file", [&] { testutil::WriteFile(dir_ + "/history", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ + "/history");
    Put("ahri", Version(1));
    c.make();
    Status put = db_->PutSettings("ahri", Version(2));
    ASSERT_FALSE(put.has_value());
    EXPECT_EQ(put.error().message(), "unable to keep the previous settings of ahri: " + refused);
    Result<bool> deleted = db_->DeleteSettings("ahri");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error().message(),
              "unable to keep the previous settings of ahri: " + refused);
    Result<bool> undone = db_->UndoSettings("ahri");
    ASSERT_FALSE(undone.has_value());
    EXPECT_EQ(undone.error().message(), "unable to restore settings of ahri: " + refused);
    EXPECT_EQ(Get("ahri"), Version(1));
    std::set<std::string> now;
    for (const auto& e : std::filesystem::directory_iterator(elsewhere.path())) {
      now.insert(e.path().filename().string());
    }
    EXPECT_EQ(now, there);
  }
}

TEST_F(HistoryTest, RefusedNames) {
  for (const char* name : {"../ahri", "a:b", "con"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(db_->DeleteSettings(name).has_value());
    EXPECT_FALSE(db_->UndoSettings(name).has_value());
  }
}

TEST_F(HistoryTest, ListsStoredSetsDefaultFirst) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // created in the settings directory
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty store", {}, {}},
      {"one set", {"ahri.json"}, {"ahri"}},
      {"many sets",
       {"zed.json", "kai'sa.json", "default.json", "ahri.json", "nunu & willump.json"},
       {"default", "ahri", "kai'sa", "nunu & willump", "zed"}},
      {"not settings files",
       {"ahri.json.tmp", "notes.txt", ".json", "Ahri.json", "con.json", "teemo.json"},
       {"teemo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      std::filesystem::remove_all(e.path());
    }
    for (const std::string& file : c.files) testutil::WriteFile(dir_ + "/" + file, "{}");
    std::filesystem::create_directory(dir_ + "/history");
    std::filesystem::create_directory(dir_ + "/folder.json");
    Result<std::vector<StoredSet>> sets = db_->ListSettings();
    ASSERT_TRUE(sets.has_value()) << sets.error().message();
    std::vector<std::string> names;
    for (const StoredSet& set : *sets) names.push_back(set.name);
    EXPECT_EQ(names, c.want);
  }

  // The time is the file's last change.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  Put("ahri", Version(1));
  Result<std::vector<StoredSet>> sets = db_->ListSettings();
  ASSERT_TRUE(sets.has_value());
  ASSERT_EQ(sets->front().name, "ahri");
  EXPECT_LE(std::abs(sets->front().modified - static_cast<std::int64_t>(now)), 5);
}

std::vector<GameSettings> LargeDocuments() {
  std::vector<GameSettings> docs;
  for (int d = 0; d < 3; ++d) {
    GameSettings doc;
    for (int s = 0; s < 2000; ++s) {
      doc["Section" + std::to_string(s % 7)].emplace()["evt" + std::to_string(s)] =
          json::Value("[Ctrl][" + std::to_string(d) + "]");
    }
    docs.push_back(std::move(doc));
  }
  return docs;
}

bool IsOneOf(const std::string& content, const std::vector<GameSettings>& docs) {
  Result<std::optional<GameSettings>> decoded =
      gamesettings::DecodeGameSettings(content, json::Mode::kWholeText);
  if (!decoded || !decoded->has_value()) return false;
  for (const GameSettings& doc : docs) {
    if (**decoded == doc) return true;
  }
  return false;
}

TEST_F(HistoryTest, AWriterKilledAtAnyMomentLeavesTheSetAndItsHistoryWhole) {
  const std::vector<GameSettings> docs = LargeDocuments();
  Put("ahri", docs[0]);
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  const pid_t parent = getpid();
  int torn_history_writes = 0;
  int between = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves, deletes and takes back forever until killed; never outlives
      // the test.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      for (size_t i = static_cast<size_t>(round);; ++i) {
        if (i % 5 == 3) {
          if (!db_->DeleteSettings("ahri")) _exit(3);
        } else if (i % 5 == 4) {
          if (!db_->UndoSettings("ahri")) _exit(4);
        } else if (!db_->PutSettings("ahri", docs[i % docs.size()])) {
          _exit(5);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    // The set is whole, or absent when the kill came after a delete.
    if (std::filesystem::exists(dir_ + "/ahri.json")) {
      ASSERT_TRUE(IsOneOf(testutil::ReadFile(dir_ + "/ahri.json"), docs));
    }
    // Every generation is whole. A kill between keeping a generation and
    // dropping the oldest leaves one too many, until the next keep.
    Result<std::vector<std::string>> generations = Generations("ahri.json");
    ASSERT_TRUE(generations.has_value()) << generations.error().message();
    for (const std::string& g : *generations)
      ASSERT_TRUE(IsOneOf(testutil::ReadFile(dir_ + "/" + g), docs));
    if (generations->size() > static_cast<size_t>(kHistoryGenerations)) ++between;
    // Anything else in the folder is a temporary file a kill left behind.
    if (HistoryFiles().size() > generations->size()) ++torn_history_writes;
  }
  // How often a kill landed inside a history write (its temporary file was
  // left) or between keeping a generation and dropping the oldest.
  RecordProperty("torn_history_writes", torn_history_writes);
  RecordProperty("killed_before_pruning", between);
  // The store goes on working: the next save drops what is beyond the limit,
  // and every generation can be taken back.
  const GameSettings fresh{{"Fresh", std::nullopt}};
  Put("ahri", fresh);
  Put("ahri", docs[1]);  // keeps `fresh`, which no generation holds yet
  Result<std::vector<std::string>> kept = Generations("ahri.json");
  ASSERT_TRUE(kept.has_value());
  EXPECT_LE(kept->size(), static_cast<size_t>(kHistoryGenerations));
  for (;;) {
    Result<bool> undone = db_->UndoSettings("ahri");
    ASSERT_TRUE(undone.has_value()) << undone.error().message();
    if (!*undone) break;
    ASSERT_TRUE(Get("ahri").has_value());
  }
  Result<std::vector<std::string>> generations = Generations("ahri.json");
  ASSERT_TRUE(generations.has_value());
  EXPECT_TRUE(generations->empty());
}

}  // namespace
}  // namespace orvik::settingsdb
