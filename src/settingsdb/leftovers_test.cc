/*
 * Tests the clean-up of leftover temporary files from two sides. A table checks the name rule
 * alone, with each name tried once for the settings directory and once for the history folder. Two
 * further tests fill a real directory under a scratch home, open the store there, and compare what
 * is left on disk and what was logged. They reach the clean-up only through that opening, which
 * also moves the working directory, so they use paths built from the scratch home and go back at
 * the end.
 */
#include "settingsdb/leftovers.h"

#include <filesystem>
#include <set>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plog/log_capture_for_test.h"
#include "settingsdb/scratch_home_for_test.h"
#include "settingsdb/settingsdb.h"
#include "testutil/temp_dir.h"

namespace orvik::settingsdb {
namespace {

TEST(LeftoverTempFileNameTest, OnlyTheStoresOwnTemporaryNames) {
  struct Case {
    const char* name;
    bool in_folder;   // a leftover in the settings directory
    bool in_history;  // a leftover in the history folder
  };
  // The rule peels a name from the right. "ahri.json.812-3.tmp" loses ".tmp", "-3" and ".812",
  // which leaves "ahri.json", a settings file, so it counts in the settings directory. In the
  // history folder one more number has to go, and ".json" is not one. "ahri.json.2.812-1.tmp" is
  // the reverse: "ahri.json.2" is no settings file, but without ".2" it is.
  const Case cases[] = {
      {"ahri.json.812-3.tmp", true, false},
      {"default.json.1-1.tmp", true, false},
      {"dr. mundo.json.4242-17.tmp", true, false},
      {"kai'sa.json.99-100.tmp", true, false},
      {"nunu & willump.json.7-2.tmp", true, false},
      {"a-b.json.7-2.tmp", true, false},
      {"ahri.json.2.812-1.tmp", false, true},
      {"dr. mundo.json.15.1-1.tmp", false, true},
      // Orvik's own files beside the sets, which a kill mid-write leaves too.
      {"orvik.journal.10318-4.tmp", true, false},
      {"orvik.groups.7-1.tmp", true, false},
      {"orvik.defaultstep.7-1.tmp", true, false},
      // Anything else is left alone.
      {"ahri.json", false, false},
      {"ahri.json.2", false, false},
      {"notes.tmp", false, false},
      {"ahri.json.tmp", false, false},
      {"ahri.json.812.tmp", false, false},
      {"ahri.json.812-.tmp", false, false},
      {"ahri.json.-3.tmp", false, false},
      {"ahri.json.812-3.tmp.bak", false, false},
      {"ahri.json.812-3.TMP", false, false},
      {"ahri.txt.812-3.tmp", false, false},
      {".json.812-3.tmp", false, false},
      {"Ahri.json.812-3.tmp", false, false},  // the store writes lower-cased names
      {"con.json.812-3.tmp", false, false},   // a name the store refuses
      {"orvik.lock", false, false},
      {"orvik.journal", false, false},
      {"orvik.journal.2.7-1.tmp", false, false},
      {"orvik..7-1.tmp", false, false},
      {"orvik.Journal.7-1.tmp", false, false},
      {"orvik.groups.damaged.7-1.tmp", false, false},
      {"ahri.json.x.812-1.tmp", false, false},
      {"ahri.json.2.812-1.tmp.tmp", false, false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the line number is the same for every row.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsLeftoverTempFileName(c.name, false), c.in_folder);
    EXPECT_EQ(IsLeftoverTempFileName(c.name, true), c.in_history);
  }
}

// Lists one level only, directories included, so "history" shows up by name but not its content.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Opening the store clears what killed writers left, and nothing else.
TEST(LeftoverTempFilesTest, OpeningTheStoreRemovesThemAndNothingElse) {
  testutil::TempDir home;
  ASSERT_FALSE(home.path().empty());
  // Opening the store changes the working directory: give it back.
  struct RestoreCwd {
    // Read when the object is built, so it has to be declared before the store is opened.
    std::filesystem::path path = std::filesystem::current_path();
    // Locals go in reverse order: the store is closed first, then the working directory is
    // restored, and only then is the scratch home destroyed.
    ~RestoreCwd() { std::filesystem::current_path(path); }
  } restore_cwd;
  const std::string dir = home.Join("Documents/OrvikData");
  const std::set<std::string> kept = {
      "ahri.json",         "notes.tmp", "ahri.json.tmp",   "ahri.json.812-3.tmp.bak",
      "Ahri.json.1-1.tmp", "history",   "zed.json.5-5.tmp"};
  std::filesystem::create_directories(dir + "/history");
  for (const char* file :
       {"ahri.json", "notes.tmp", "ahri.json.tmp", "ahri.json.812-3.tmp.bak", "Ahri.json.1-1.tmp",
        "ahri.json.812-3.tmp", "kai'sa.json.9-1.tmp", "history/ahri.json.1",
        "history/ahri.json.1.812-2.tmp", "history/ahri.json.812-4.tmp"}) {
    ASSERT_TRUE(testutil::WriteFile(dir + "/" + file, "{}")) << file;
  }
  // A directory under a leftover's name is no file of the store.
  std::filesystem::create_directories(dir + "/zed.json.5-5.tmp");

  plog::LogCapture log;
  Result<std::shared_ptr<SettingsDB>> db = OpenInScratchHome(home.path());
  ASSERT_TRUE(db) << db.error().message();

  std::set<std::string> want = kept;
  want.insert(kLockFileName);
  EXPECT_EQ(Entries(dir), want);
  EXPECT_EQ(Entries(dir + "/history"),
            (std::set<std::string>{"ahri.json.1", "ahri.json.812-4.tmp"}));
  EXPECT_EQ(testutil::ReadFile(dir + "/ahri.json"), "{}");
  // The three are "ahri.json.812-3.tmp", "kai'sa.json.9-1.tmp" and, in the history folder,
  // "ahri.json.1.812-2.tmp". One count covers both folders.
  EXPECT_THAT(log.Messages(),
              ::testing::ElementsAre(
                  "Removed 3 temporary files left in the settings directory by an earlier run"));

  // Nothing left: nothing logged.
  db->reset();
  // This opening can take the directory's lock only because the first store was dropped just
  // before.
  Result<std::shared_ptr<SettingsDB>> again = OpenInScratchHome(home.path());
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(log.Messages().size(), 1u);
}

// A history folder that is a link may lead anywhere: nothing there is
// removed, and the log says why; the settings directory's own leftovers go.
TEST(LeftoverTempFilesTest, AHistoryThatIsNoPlainFolderIsLeftAlone) {
  testutil::TempDir home;
  testutil::TempDir elsewhere;
  struct RestoreCwd {
    std::filesystem::path path = std::filesystem::current_path();
    ~RestoreCwd() { std::filesystem::current_path(path); }
  } restore_cwd;
  const std::string dir = home.Join("Documents/OrvikData");
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(testutil::WriteFile(dir + "/ahri.json.812-3.tmp", "{}"));
  // The name fits the history rule, so only the check of the folder itself keeps this file from
  // being removed.
  ASSERT_TRUE(testutil::WriteFile(elsewhere.Join("ahri.json.1.812-2.tmp"), "not Orvik's"));
  std::filesystem::create_directory_symlink(elsewhere.path(), dir + "/history");

  plog::LogCapture log;
  Result<std::shared_ptr<SettingsDB>> db = OpenInScratchHome(home.path());
  // A failed clean-up is logged and does not stop the store from opening.
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(testutil::ReadFile(elsewhere.Join("ahri.json.1.812-2.tmp")), "not Orvik's");
  // The settings directory is cleared before the history folder is looked at, so its leftover is
  // gone although the clean-up as a whole fails.
  EXPECT_FALSE(std::filesystem::exists(dir + "/ahri.json.812-3.tmp"));
  // Exactly one message: the failure takes the place of the count of removed files.
  EXPECT_THAT(log.Messages(),
              ::testing::ElementsAre(
                  "Unable to remove temporary files left in the settings directory: the folder "
                  "history in the settings folder is a link or a file, not a plain folder, so "
                  "earlier settings are neither kept nor put back: make it a plain folder"));
}

}  // namespace
}  // namespace orvik::settingsdb
