#include "settingsdb/settingsdb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plog/log_capture_for_test.h"
#include "settingsdb/file_system.h"
#include "settingsdb/history.h"
#include "testutil/temp_dir.h"

namespace orvik::settingsdb {
namespace {

using gamesettings::GameSettings;
using gamesettings::Section;

// The entries of `dir` but the history folder (history_test.cc tests that)
// and the open store's lock file.
std::set<std::string> DirectoryEntries(const std::string& dir) {
  // Lists one level only and keeps bare file names, so tests can compare the result with a literal
  // set. A temporary file left by a write stays in the set and makes such a comparison fail unless
  // EraseTempFiles runs first.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() == kHistoryDirectory) continue;
    names.insert(entry.path().filename().string());
  }
  names.erase(kLockFileName);
  return names;
}

// Removes the temporary files from `names`; returns how many there were.
int EraseTempFiles(std::set<std::string>* names) {
  // Changes the caller's set as well as counting: afterwards it holds only the lasting files. Read
  // the set after this call, not before.
  return static_cast<int>(
      std::erase_if(*names, [](const std::string& name) { return fs::IsTempFileName(name); }));
}

// Captures what NewSettingsDB shows to the user.
class CapturedOutput {
 public:
  // The file from tmpfile has no lasting name and vanishes when closed, so it never shows up in
  // the directory listings that the tests compare.
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  // Returns everything written since construction, not just what is new since the last call.
  // Reading stops at end of file, which is also where the next write continues, so one object can
  // serve several openings.
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    // An int rather than a char, so that EOF stays distinct from every byte value, including 0xFF.
    int c;
    while ((c = std::fgetc(file_)) != EOF) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

// `home` serves as the home directory, and as Windows' Documents folder.
Environment FakeEnvironment(std::optional<std::string> username, Result<std::string> home,
                            std::FILE* out) {
  // The lambdas capture by value, so the Environment stays usable after the arguments are gone.
  // `out` is only borrowed: the stream must stay open as long as the Environment writes to it.
  // path_exists is left as Environment sets it up; a test that wants the check to fail replaces
  // it.
  Environment env;
  env.getenv = [username](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "USERNAME") return username;
    return std::nullopt;
  };
  env.home_directory = [home] { return home; };
  env.documents_folder = [home] { return home; };
  env.out = out;
  return env;
}

// Each test runs in a fresh temporary directory and gets the working
// directory back afterwards, since opening the store changes it.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Saved before a test can open a store, because afterwards the working directory is inside the
    // temporary one.
    original_cwd_ = std::filesystem::current_path();
  }
  // TearDown runs before the fixture's members are destroyed, so the process has already left the
  // temporary directory when dir_ goes away.
  void TearDown() override { std::filesystem::current_path(original_cwd_); }

  testutil::TempDir dir_;
  std::filesystem::path original_cwd_;
};

TEST(SettingsDirectoryTest, ByIdentity) {
  struct Case {
    const char* name;
    opsys::OpSys os;
    std::optional<std::string> username;
    // A Result, so that a row can also stand for a system that cannot name the folder. On Windows
    // such a failure falls back to a path built from USERNAME, while on Mac and Linux it becomes
    // the error.
    Result<std::string> home;
    std::string want;  // the path, or the error's message
    bool ok;
  };
  // On Windows `home` is the Documents folder; no old folder exists here.
  const Case cases[] = {
      {"windows", opsys::Windows(), "bob", std::string("D:\\bob\\Documents"),
       "D:\\bob\\Documents\\OrvikData", true},
      {"windows, USERNAME unset", opsys::Windows(), std::nullopt, std::string("D:\\bob\\Documents"),
       "D:\\bob\\Documents\\OrvikData", true},
      {"windows without Documents folder", opsys::Windows(), "J\xC3\xB6rg", Errorf("none"),
       "C:/Users/J\xC3\xB6rg/Documents/OrvikData", true},
      {"mac", opsys::Mac(), "bob", std::string("/Users/ann"), "/Users/ann/Documents/OrvikData",
       true},
      {"linux", opsys::Linux(), std::nullopt, std::string("/home/ann"),
       "/home/ann/Documents/OrvikData", true},
      {"mac without home", opsys::Mac(), "bob", Errorf("$HOME is not defined"),
       "unable to find home directory: $HOME is not defined", false},
      {"linux without home", opsys::Linux(), "bob", Errorf("$HOME is not defined"),
       "unable to find home directory: $HOME is not defined", false},
      {"none", opsys::None(), "bob", std::string("/home/ann"), "unrecognized OS: none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<FolderChoice> dir = settingsDirectory(c.os, FakeEnvironment(c.username, c.home, stdout));
    // Must be an ASSERT: the next line reads either the value or the error according to c.ok, and
    // that is only valid when the result is of the expected kind.
    ASSERT_EQ(dir.has_value(), c.ok);
    EXPECT_EQ(c.ok ? dir->folder : dir.error().message(), c.want);
  }
}

TEST_F(TempDirTest, OpeningCreatesTheDirectoryShowsItAndChangesIntoIt) {
  const std::string home = dir_.Join("home/ann");
  const std::string expected = home + "/Documents/OrvikData";
  // Mac and Linux share one layout, so the same expected path serves both passes.
  for (const opsys::OpSys& os : {opsys::Mac(), opsys::Linux()}) {
    SCOPED_TRACE(os.String());
    // Clears what the previous pass made, so that each system has to create the whole chain of
    // directories itself.
    std::filesystem::remove_all(dir_.Join("home"));
    CapturedOutput out;
    // Fixes the permission bits checked below: with mask 022 a request for 0777 ends up as 0755,
    // while a mask of 077 in the caller's shell would give 0700. The old mask is put back before
    // the first ASSERT, so a failure cannot leak it into other tests.
    mode_t old_mask = umask(022);
    Result<std::shared_ptr<SettingsDB>> db =
        NewSettingsDB(os, FakeEnvironment(std::nullopt, home, out.file()));
    umask(old_mask);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    EXPECT_EQ((*db)->path(), expected);
    EXPECT_EQ((*db)->opSys().String(), os.String());
    EXPECT_EQ(out.Text(), expected + "\n");
    // Compares the directories themselves rather than their spelling, since the temporary path may
    // run through a symbolic link that current_path resolves.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), expected));
    for (const char* made :
         {"home", "home/ann", "home/ann/Documents", "home/ann/Documents/OrvikData"}) {
      struct stat st;
      ASSERT_EQ(stat(dir_.Join(made).c_str(), &st), 0) << made;
      // The mask 07777 drops the file type from st_mode and keeps the permission bits together
      // with setuid, setgid and sticky.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << made;
    }

    // A second store on the same directory is refused while the first one
    // lives, in this process as in another.
    CapturedOutput refused;
    Result<std::shared_ptr<SettingsDB>> second =
        NewSettingsDB(os, FakeEnvironment(std::nullopt, home, refused.file()));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message(),
              "another Orvik is already running with the settings directory " + expected);
    EXPECT_TRUE(std::filesystem::exists(expected + "/orvik.lock"));

    // Opening again once the first is gone: the directory exists, and is
    // shown again all the same.
    db->reset();
    // The reset above drops the only reference to the first store and so frees the lock. The store
    // opened below is a temporary that dies within its statement, which leaves the directory
    // unlocked for the next pass.
    CapturedOutput again;
    ASSERT_TRUE(NewSettingsDB(os, FakeEnvironment(std::nullopt, home, again.file())));
    EXPECT_EQ(again.Text(), expected + "\n");
  }
}

// "C:/Users/..." is a relative path here: it is made below the current
// directory, which is enough to see which folder is taken and what is shown.
TEST_F(TempDirTest, OpeningOnWindowsShowsTheFolderAndWhyTheOldOneStays) {
  std::filesystem::current_path(dir_.path());
  const std::string old_folder = "C:/Users/bob/Documents/OrvikData";
  const std::string onedrive = dir_.Join("OneDrive");

  // Nothing in the old folder: the one in Documents is made and shown.
  {
    CapturedOutput out;
    Result<std::shared_ptr<SettingsDB>> db =
        NewSettingsDB(opsys::Windows(), FakeEnvironment("bob", onedrive, out.file()));
    ASSERT_TRUE(db.has_value()) << db.error().message();
    // The backslash is an ordinary character on POSIX, so the folder made here is a single entry
    // named "OneDrive\OrvikData" in the temporary directory.
    EXPECT_EQ((*db)->path(), onedrive + "\\OrvikData");
    EXPECT_EQ(out.Text(), onedrive + "\\OrvikData\n");
    // Looking for the old folder must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir_.Join(old_folder)));
  }

  // default.json in the old folder: it stays in use, and the player is told.
  std::filesystem::current_path(dir_.path());
  std::filesystem::create_directories(dir_.Join(old_folder));
  ASSERT_TRUE(testutil::WriteFile(dir_.Join(old_folder + "/default.json"), "{}"));
  {
    CapturedOutput out;
    Result<std::shared_ptr<SettingsDB>> db =
        NewSettingsDB(opsys::Windows(), FakeEnvironment("bob", onedrive, out.file()));
    ASSERT_TRUE(db.has_value()) << db.error().message();
    // The path is reported as it was chosen, still relative, although the process has changed into
    // the folder by now.
    EXPECT_EQ((*db)->path(), old_folder);
    // The note comes from ChooseWindowsFolder itself, called with `true` for "default.json
    // exists", so this test checks that the note is shown and does not pin its wording.
    EXPECT_EQ(out.Text(),
              old_folder + "\n" + ChooseWindowsFolder(onedrive, old_folder, true).note + "\n");
    EXPECT_TRUE(
        std::filesystem::equivalent(std::filesystem::current_path(), dir_.Join(old_folder)));
    // Two layers: the Result tells whether reading worked, the optional whether there is a
    // document. The file holds {}, which counts as a document with no sections, so the optional is
    // filled.
    Result<std::optional<GameSettings>> kept = (*db)->GetDefaultSettings();
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_TRUE(kept->has_value());
  }
}

// A test for the old folder's default.json that fails otherwise than "not
// found" keeps the old folder: here a file stands where the old folder's
// parent should be, so the test fails with "Not a directory".
TEST_F(TempDirTest, OldFolderThatCannotBeTestedIsKept) {
  std::filesystem::current_path(dir_.path());
  const std::string old_folder = "C:/Users/bob/Documents/OrvikData";
  std::filesystem::create_directories(dir_.Join("C:/Users/bob/Documents"));
  // The file takes the place of OrvikData itself. Looking up OrvikData/default.json then has to
  // pass through a regular file, which fails with ENOTDIR instead of the ENOENT that means "not
  // found".
  ASSERT_TRUE(testutil::WriteFile(dir_.Join(old_folder), "not a folder"));
  const std::string onedrive = dir_.Join("OneDrive");
  // Only chooses the folder and does not open it; changing into a regular file would fail.
  Result<FolderChoice> dir =
      settingsDirectory(opsys::Windows(), FakeEnvironment("bob", onedrive, stdout));
  ASSERT_TRUE(dir.has_value()) << dir.error().message();
  EXPECT_EQ(dir->folder, old_folder);
  EXPECT_NE(dir->note.find("unable to tell whether your sets are still there: stat " + old_folder +
                           "/default.json: Not a directory"),
            std::string::npos)
      << dir->note;
}

// The player's sets stay in use when the test for them is refused (access
// denied, a drive not ready): the store opens on the old folder and says why.
TEST_F(TempDirTest, OpeningOnWindowsKeepsSetsWhoseTestFailed) {
  std::filesystem::current_path(dir_.path());
  const std::string old_folder = "C:/Users/bob/Documents/OrvikData";
  std::filesystem::create_directories(dir_.Join(old_folder));
  ASSERT_TRUE(testutil::WriteFile(dir_.Join(old_folder + "/default.json"), "{}"));
  const std::string onedrive = dir_.Join("OneDrive");
  for (const char* refusal : {"Access is denied.", "The device is not ready."}) {
    SCOPED_TRACE(refusal);
    // The previous pass changed into the old folder. From there the relative "C:/Users/..." would
    // be looked up below itself and not be found.
    std::filesystem::current_path(dir_.path());
    CapturedOutput out;
    Environment env = FakeEnvironment("bob", onedrive, out.file());
    std::vector<std::string> tested;
    // Stands in for a check that Windows refuses. It records each path it is asked about, so the
    // test can also see how often it was called.
    env.path_exists = [&](const std::string& path) -> Result<bool> {
      tested.push_back(path);
      return Errorf("stat %s: %s", path, refusal);
    };
    Result<std::shared_ptr<SettingsDB>> db = NewSettingsDB(opsys::Windows(), env);
    ASSERT_TRUE(db.has_value()) << db.error().message();
    // Equality with a one-element vector means the check ran exactly once, and on default.json
    // rather than on the folder.
    EXPECT_EQ(tested, std::vector<std::string>{old_folder + "/default.json"});
    EXPECT_EQ((*db)->path(), old_folder);
    // Has to produce the same text as the lambda above, because the note built from it is compared
    // with what the store printed.
    Result<bool> untested = Errorf("stat %s/default.json: %s", old_folder, refusal);
    EXPECT_EQ(out.Text(),
              old_folder + "\n" + ChooseWindowsFolder(onedrive, old_folder, untested).note + "\n");
    Result<std::optional<GameSettings>> kept = (*db)->GetDefaultSettings();
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_TRUE(kept->has_value());
    EXPECT_FALSE(std::filesystem::exists(onedrive));
  }
}

TEST_F(TempDirTest, OpeningFailures) {
  const std::string home = dir_.Join("home");
  const std::string path = home + "/Documents/OrvikData";
  std::filesystem::create_directories(home + "/Documents");

  // The settings path is a regular file: nothing is created, the change of
  // directory fails.
  testutil::WriteFile(path, "not a directory");
  CapturedOutput out;
  Result<std::shared_ptr<SettingsDB>> on_file =
      NewSettingsDB(opsys::Linux(), FakeEnvironment(std::nullopt, home, out.file()));
  ASSERT_FALSE(on_file.has_value());
  EXPECT_EQ(on_file.error().message(),
            "unable to change into settings directory: chdir " + path + ": Not a directory");
  EXPECT_EQ(testutil::ReadFile(path), "not a directory");
  // The folder is shown before the change into it is tried, so the player sees the path even when
  // opening fails.
  EXPECT_EQ(out.Text(), path + "\n");

  // Documents is a regular file: the existence test fails with something
  // other than "does not exist", so nothing is created either.
  std::filesystem::remove_all(home + "/Documents");
  testutil::WriteFile(home + "/Documents", "x");
  Result<std::shared_ptr<SettingsDB>> parent_file =
      NewSettingsDB(opsys::Linux(), FakeEnvironment(std::nullopt, home, out.file()));
  ASSERT_FALSE(parent_file.has_value());
  EXPECT_EQ(parent_file.error().message(),
            "unable to change into settings directory: chdir " + path + ": Not a directory");

  // The path does not exist and cannot be made: /proc takes no directories.
  const std::string proc_home = "/proc/orvik-settingsdb-test-missing";
  Result<std::shared_ptr<SettingsDB>> cannot_make =
      NewSettingsDB(opsys::Linux(), FakeEnvironment(std::nullopt, proc_home, out.file()));
  ASSERT_FALSE(cannot_make.has_value());
  // rfind with position 0 matches only at the start, so this is a prefix test. The system's reason
  // after the colon is left open. The message names proc_home, the first directory that is
  // missing, and not the full settings path.
  EXPECT_EQ(cannot_make.error().message().rfind(
                "unable to build settings db. Path not valid: mkdir " + proc_home + ": ", 0),
            0u)
      << cannot_make.error().message();

  // No home directory: nothing is shown.
  CapturedOutput quiet;
  Result<std::shared_ptr<SettingsDB>> no_home = NewSettingsDB(
      opsys::Mac(), FakeEnvironment(std::nullopt, Errorf("$HOME is not defined"), quiet.file()));
  ASSERT_FALSE(no_home.has_value());
  EXPECT_EQ(no_home.error().message(), "unable to find home directory: $HOME is not defined");
  EXPECT_EQ(quiet.Text(), "");

  // The home directory is available here, so the refusal comes from the system alone, and again
  // nothing is shown.
  Result<std::shared_ptr<SettingsDB>> unknown =
      NewSettingsDB(opsys::None(), FakeEnvironment(std::nullopt, home, quiet.file()));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "unrecognized OS: none");
  EXPECT_EQ(quiet.Text(), "");
}

// A store opened in a fresh temporary home directory.
class StoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The temporary directory plays the home directory, so the store lives in Documents/OrvikData
    // below it. From here on the working directory is that folder, which is why error messages in
    // these tests name bare files such as ahri.json.
    Result<std::shared_ptr<SettingsDB>> db =
        NewSettingsDB(opsys::Linux(), FakeEnvironment(std::nullopt, dir_.path(), output_.file()));
    ASSERT_TRUE(db.has_value()) << db.error().message();
    db_ = *db;
    settings_dir_ = db_->path();
  }

  // The path of a file in the settings directory.
  std::string File(const std::string& name) const { return settings_dir_ + "/" + name; }

  // Declared before db_ and therefore destroyed after it, so the stream handed to the store stays
  // open for the store's whole life.
  CapturedOutput output_;
  // Members of this class are destroyed before those of TempDirTest, so the store is released
  // before dir_ goes away. A test that wants to reopen the directory has to reset this first.
  std::shared_ptr<SettingsDB> db_;
  // A copy of the path, so that File() and the directory listings still work after db_ has been
  // reset.
  std::string settings_dir_;
};

// Covers a string, a boolean, a fraction, a string with characters that the encoder escapes, and a
// section that is null rather than empty.
GameSettings SampleDocument() {
  return GameSettings{
      {"GameEvents", Section{{"evtCastSpell1", json::Value("[q]")},
                             {"evtCastSpell2", json::Value("[<Unbound>]")}}},
      {"HUDEvents", Section{{"flag", json::Value(true)}, {"n", json::Value(0.5)}}},
      {"Swarm", std::nullopt},
  };
}
constexpr const char* kSampleEncoding =
    R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[\u003cUnbound\u003e]"},)"
    R"("HUDEvents":{"flag":true,"n":0.5},"Swarm":null})";

TEST_F(StoreTest, ReadsWhatTheFileHolds) {
  const std::string parse_error = "unable parse data file into champion settings: ";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no file
    bool ok;
    std::optional<GameSettings> want;  // when ok
  };
  // A file of zero bytes means no document, just like null, but a file with only white space is an
  // error. Null is allowed for a section and for the whole document, while any other value that is
  // not an object is refused.
  const Case cases[] = {
      {"no file", std::nullopt, true, std::nullopt},
      {"empty file", "", true, std::nullopt},
      {"null", "null", true, std::nullopt},
      {"null with white space", " null\n", true, std::nullopt},
      {"empty object", "{}", true, GameSettings{}},
      {"canonical document", kSampleEncoding, true, SampleDocument()},
      {"document with white space", " {\"Swarm\" : null}\r\n", true,
       GameSettings{{"Swarm", std::nullopt}}},
      {"white space only", " \n\t ", false, std::nullopt},
      {"array", "[]", false, std::nullopt},
      {"section holding a number", R"({"S":1})", false, std::nullopt},
      {"two values", "{} {}", false, std::nullopt},
      {"cut short", R"({"S":{"a":)", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts without the file. Otherwise the row with no content would read what an
    // earlier row left; remove simply returns false when there is nothing to delete.
    std::filesystem::remove(File("ahri.json"));
    if (c.content.has_value()) testutil::WriteFile(File("ahri.json"), *c.content);
    Result<std::optional<GameSettings>> got = db_->GetSettings("Ahri");
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().message());
    if (c.ok) {
      EXPECT_EQ(*got, c.want);
    } else {
      EXPECT_EQ(got.error().message().rfind(parse_error, 0), 0u) << got.error().message();
      // Something must follow the fixed prefix, so the parser's own reason reaches the caller.
      EXPECT_GT(got.error().message().size(), parse_error.size());
    }
  }
}

// A default file damaged for good is kept aside under a name of its own,
// said in the log, and read as no default (the program then asks for one);
// one that decodes is read, and a second damaged one is kept beside the
// first.
TEST_F(StoreTest, ADamagedDefaultIsKeptAsideAndReadsAsNone) {
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    const char* why;  // in the log line
  };
  const Case cases[] = {
      {"cut short", [](const std::string& f) { testutil::WriteFile(f, R"({"S":{"a":)"); },
       "unable parse data file into champion settings: "},
      {"padded past a megabyte",
       [](const std::string& f) {
         std::string padded(1u << 20, ' ');
         padded.insert(0, "{}");
         testutil::WriteFile(f, padded);
       },
       "is larger than"},
      {"a directory", [](const std::string& f) { std::filesystem::create_directory(f); },
       "Is a directory"},
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); },
       "is not a plain file"},
  };
  int kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plog::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(c.make(File("default.json")));
    Result<std::optional<GameSettings>> got = db_->GetDefaultSettings();
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_FALSE(got->has_value());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(File("default.json"))));
    std::string aside = "default.json.damaged";
    if (kept > 0) aside += "-" + std::to_string(kept + 1);
    ++kept;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(File(aside))));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_THAT(log.Messages()[0], ::testing::StartsWith("The default settings file default.json "
                                                         "is damaged ("));
    EXPECT_THAT(log.Messages()[0], ::testing::HasSubstr(c.why));
    EXPECT_THAT(log.Messages()[0], ::testing::HasSubstr("It is kept as " + aside + ";"));
    // Nothing is a set but what was stored.
    Result<std::vector<StoredSet>> sets = db_->ListSettings();
    ASSERT_TRUE(sets.has_value());
    EXPECT_TRUE(sets->empty());
  }
  // A good default is read as ever, and nothing is moved.
  ASSERT_TRUE(db_->PutDefaultSettings(SampleDocument()));
  Result<std::optional<GameSettings>> good = db_->GetDefaultSettings();
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, SampleDocument());
  // The cut-short file is kept as it was.
  EXPECT_EQ(testutil::ReadFile(File("default.json.damaged")), R"({"S":{"a":)");
}

TEST_F(StoreTest, ADirectoryUnderTheFileNameFailsToRead) {
  std::filesystem::create_directory(File("ahri.json"));
  Result<std::optional<GameSettings>> got = db_->GetSettings("ahri");
  ASSERT_FALSE(got.has_value());
  // A directory can be opened for reading on Linux, and only the read itself fails, hence "read"
  // here. Opening it for writing fails at once, hence "open" in the message below.
  EXPECT_EQ(got.error().message(),
            "unable to read champion settings data file: read ahri.json: Is a directory");

  // Writing fails with the platform's error, unchanged.
  Status put = db_->PutSettings("ahri", SampleDocument());
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().message(), "open ahri.json: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(File("ahri.json")));
  // The failed write must not leave a temporary file behind either.
  EXPECT_EQ(DirectoryEntries(settings_dir_), std::set<std::string>{"ahri.json"});
}

// A set's file holds at most kMaxSetFileBytes: a larger one is refused
// unread, naming it, and a larger set is never written.
TEST_F(StoreTest, SetFilesOverTheCapAreRefused) {
  // Valid documents either way: only the size tells them apart.
  testutil::WriteFile(File("ahri.json"), "{}" + std::string(kMaxSetFileBytes - 2, ' '));
  Result<std::optional<GameSettings>> at_cap = db_->GetSettings("ahri");
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error().message();
  EXPECT_TRUE(at_cap->has_value());

  testutil::WriteFile(File("ahri.json"), "{}" + std::string(kMaxSetFileBytes - 1, ' '));
  Result<std::optional<GameSettings>> over = db_->GetSettings("ahri");
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(),
            "unable to read champion settings data file: ahri.json is larger than 1048576 bytes");

  const GameSettings huge{
      {"GameEvents", Section{{"evtCastSpell1", json::Value(std::string(kMaxSetFileBytes, 'q'))}}}};
  Status put = db_->PutSettings("lux", huge);
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().message(),
            "unable to save the settings of lux: they take 1048611 bytes, more than the 1048576 a "
            "settings file may hold");
  EXPECT_FALSE(std::filesystem::exists(File("lux.json")));
}

TEST_F(StoreTest, AReadOnlyFileIsNotReplaced) {
  // Root may write to a 0444 file, so the refusal expected below would not happen.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  testutil::WriteFile(File("ahri.json"), "{}");
  chmod(File("ahri.json").c_str(), 0444);
  Status put = db_->PutSettings("ahri", SampleDocument());
  ASSERT_FALSE(put.has_value());
  // Renaming over a file needs write permission on the directory, not on the file. The file's own
  // bits therefore count only if the store tests them, and this message shows that it does.
  EXPECT_EQ(put.error().message(), "open ahri.json: Permission denied");
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), "{}");
}

TEST_F(StoreTest, WritesTheCanonicalEncoding) {
  ASSERT_TRUE(db_->PutSettings("Ahri", SampleDocument()).has_value());
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), kSampleEncoding);

  // The same document filled in another order gives the same bytes.
  GameSettings reordered;
  reordered["Swarm"] = std::nullopt;
  reordered["HUDEvents"] = Section{{"n", json::Value(0.5)}, {"flag", json::Value(true)}};
  reordered["GameEvents"] = SampleDocument().at("GameEvents");
  ASSERT_TRUE(db_->PutSettings("ahri", reordered).has_value());
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), kSampleEncoding);

  // An empty document is {}; no document is null, and reads back as none.
  ASSERT_TRUE(db_->PutSettings("empty", GameSettings{}).has_value());
  EXPECT_EQ(testutil::ReadFile(File("empty.json")), "{}");
  Result<std::optional<GameSettings>> empty = db_->GetSettings("empty");
  ASSERT_TRUE(empty.has_value());
  // An optional that holds an empty document differs from an empty optional; the files {} and null
  // keep the two apart.
  EXPECT_EQ(*empty, std::optional<GameSettings>(GameSettings{}));

  ASSERT_TRUE(db_->PutSettings("ahri", std::optional<GameSettings>()).has_value());
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), "null");
  Result<std::optional<GameSettings>> none = db_->GetSettings("ahri");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());

  // A new file gets 0644 under the usual umask; nothing else is left behind.
  mode_t old_mask = umask(022);
  ASSERT_TRUE(db_->PutSettings("new", SampleDocument()).has_value());
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(stat(File("new.json").c_str(), &st), 0);
  // With mask 022 a file requested with 0666 ends up as 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(DirectoryEntries(settings_dir_),
            (std::set<std::string>{"ahri.json", "empty.json", "new.json"}));
}

TEST_F(StoreTest, AnUnencodableDocumentLeavesTheFileAlone) {
  ASSERT_TRUE(db_->PutSettings("ahri", SampleDocument()).has_value());
  // JSON has no way to write infinity, so encoding fails. The file must still hold the earlier
  // document, which means that encoding has to succeed before the file is touched.
  GameSettings bad{{"S", Section{{"x", json::Value(std::numeric_limits<double>::infinity())}}}};
  Status put = db_->PutSettings("ahri", bad);
  ASSERT_FALSE(put.has_value());
  EXPECT_EQ(put.error().message().rfind("unable to marshal settings into json: ", 0), 0u)
      << put.error().message();
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), kSampleEncoding);
}

TEST_F(StoreTest, NamesMapToLowerCasedFiles) {
  struct Case {
    const char* written;
    const char* read;
    const char* file;
  };
  // Written with one spelling and read with another. The last row goes from C3 89 to C3 A9, the
  // UTF-8 forms of the upper and lower case letter, so lower-casing must cover more than ASCII.
  // Spaces, dots, apostrophes and "&" pass through unchanged.
  const Case cases[] = {
      {"KaiSa", "kAIsA", "kaisa.json"},
      {"Nunu & Willump", "nunu & willump", "nunu & willump.json"},
      {"Kai'Sa", "KAI'SA", "kai'sa.json"},
      {"Dr. Mundo", "dr. mundo", "dr. mundo.json"},
      {"\xC3\x89lise", "\xC3\xA9LISE", "\xC3\xA9lise.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Each document carries the name it was written under, so a read that lands on another row's
    // file does not compare equal.
    GameSettings doc{{"S", Section{{"name", json::Value(c.written)}}}};
    ASSERT_TRUE(db_->PutSettings(c.written, doc).has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(File(c.file)));
    Result<std::optional<GameSettings>> got = db_->GetSettings(c.read);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, std::optional<GameSettings>(doc));
  }
  // The default lives in default.json.
  ASSERT_TRUE(db_->PutDefaultSettings(SampleDocument()).has_value());
  EXPECT_EQ(testutil::ReadFile(File("default.json")), kSampleEncoding);
  // The default has no place of its own: the champion name "default", in any case, reaches the
  // same file.
  EXPECT_EQ(*db_->GetSettings("DEFAULT"), std::optional<GameSettings>(SampleDocument()));
}

TEST_F(StoreTest, DefaultIsNoneUntilStored) {
  Result<std::optional<GameSettings>> before = db_->GetDefaultSettings();
  ASSERT_TRUE(before.has_value());
  EXPECT_FALSE(before->has_value());
  ASSERT_TRUE(db_->PutDefaultSettings(GameSettings{}).has_value());
  EXPECT_EQ(*db_->GetDefaultSettings(), std::optional<GameSettings>(GameSettings{}));
  // Storing no document takes the default back to none, although default.json still exists and
  // holds null.
  ASSERT_TRUE(db_->PutDefaultSettings(std::optional<GameSettings>()).has_value());
  EXPECT_EQ(*db_->GetDefaultSettings(), std::nullopt);
}

TEST_F(StoreTest, RefusedNamesTouchNoFile) {
  // Files outside the settings directory that a bad name could reach.
  testutil::WriteFile(dir_.Join("Documents/outside.json"), "[]");
  testutil::WriteFile(File("ahri.json"), kSampleEncoding);
  const std::set<std::string> before = DirectoryEntries(settings_dir_);
  // Separators and colons are refused on every system, including the backslash that Linux would
  // allow in a file name. The last two entries give their length, 4 + 1 + 4 = 9 and 4 + 1 = 5,
  // because a plain literal would end at the NUL byte and become the valid name "ahri".
  const std::string refused[] = {
      "../outside",
      "sub/ahri",
      "..\\outside",
      "C:ahri",
      "ahri:stream",
      std::string("ahri\0.txt", 9),
      std::string("ahri\0", 5),
  };
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    Result<std::optional<GameSettings>> got = db_->GetSettings(name);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message().rfind("invalid champion name", 0), 0u);
    Status put = db_->PutSettings(name, GameSettings{});
    ASSERT_FALSE(put.has_value());
    // Reading and writing refuse a name with the same message.
    EXPECT_EQ(put.error().message(), got.error().message());
  }
  EXPECT_EQ(DirectoryEntries(settings_dir_), before);
  // From the settings directory, "../outside" plus ".json" would be this file. A write that got
  // through would have changed [] to {}.
  EXPECT_EQ(testutil::ReadFile(dir_.Join("Documents/outside.json")), "[]");
  EXPECT_EQ(testutil::ReadFile(File("ahri.json")), kSampleEncoding);
}

// Distinct documents of very different sizes, so that a torn read or a
// half-written file cannot decode to any of them.
std::vector<GameSettings> AlternatingDocuments() {
  std::vector<GameSettings> docs;
  for (int d = 0; d < 3; ++d) {
    GameSettings doc;
    int settings = d == 0 ? 5 : (d == 1 ? 400 : 3000);
    for (int s = 0; s < settings; ++s) {
      doc["Section" + std::to_string(s % 7)].emplace()["evt" + std::to_string(s)] =
          json::Value("[Ctrl][" + std::to_string(d) + "]");
    }
    docs.push_back(std::move(doc));
  }
  return docs;
}

TEST_F(StoreTest, ConcurrentReadsSeeWholeDocuments) {
  const std::vector<GameSettings> docs = AlternatingDocuments();
  ASSERT_TRUE(db_->PutSettings("ahri", docs[0]).has_value());
  std::atomic<bool> done{false};
  std::atomic<int> write_failures{0};
  // The writer counts its failures instead of asserting, and the main thread checks the count at
  // the end. Keep ASSERT out of the code between here and the join: returning with the thread
  // still joinable ends the process through std::terminate.
  std::thread writer([&] {
    // Starts at 1 because docs[0] is already stored, so the first write changes the file.
    for (int i = 1; !done.load(); ++i) {
      if (!db_->PutSettings("ahri", docs[i % docs.size()])) ++write_failures;
    }
  });
  int bad_reads = 0;
  std::set<size_t> seen;
  for (int i = 0; i < 3000; ++i) {
    Result<std::optional<GameSettings>> got = db_->GetSettings("Ahri");
    bool whole = false;
    // A read that reports no document counts as bad too. An empty file reads as none, so this
    // catches a moment in which the file has been truncated but not yet filled.
    if (got.has_value() && got->has_value()) {
      for (size_t d = 0; d < docs.size(); ++d) {
        if (**got == docs[d]) {
          whole = true;
          seen.insert(d);
        }
      }
    }
    if (!whole) ++bad_reads;
  }
  // Must come before the join, since the writer loops until it sees this flag.
  done = true;
  writer.join();
  EXPECT_EQ(bad_reads, 0);
  EXPECT_EQ(write_failures.load(), 0);
  EXPECT_EQ(DirectoryEntries(settings_dir_), std::set<std::string>{"ahri.json"});
}

TEST_F(StoreTest, AWriterKilledAtAnyMomentLeavesAWholeDocument) {
  const std::vector<GameSettings> docs = AlternatingDocuments();
  ASSERT_TRUE(db_->PutSettings("ahri", docs[0]).has_value());
  // A fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // scheduling.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> delay_us(0, 3000);
  // Taken before the fork, so that the child can compare it with its own parent.
  const pid_t parent = getpid();
  const int kKills = 150;
  int torn_writes = 0;  // kills that landed while a temporary file was open
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE(round);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Write forever until killed; never outlive the test.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent died before prctl took effect, the death signal would never come. The child
      // has a new parent by then, so the comparison notices it.
      if (getppid() != parent) _exit(0);
      // The starting document moves with the round: round 4 begins with docs[4 % 3], that is
      // docs[1]. Short delays therefore do not always hit the same document.
      for (size_t i = static_cast<size_t>(round);; ++i) {
        // The exit code 3 makes a failed write visible, because the parent then finds an exit
        // instead of a signal. _exit also keeps the child from running cleanup that belongs to the
        // parent, such as that of the temporary directory.
        if (!db_->PutSettings("ahri", docs[i % docs.size()])) _exit(3);
      }
    }
    // From 0 to 3000 microseconds, so a kill may come before the first write, in the middle of one
    // or between two.
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // Reaps the child before anything is read, so no writer is active during the checks below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    Result<std::optional<GameSettings>> got = db_->GetSettings("ahri");
    ASSERT_TRUE(got.has_value()) << got.error().message();
    ASSERT_TRUE(got->has_value());
    bool whole = false;
    for (const GameSettings& doc : docs) whole = whole || **got == doc;
    ASSERT_TRUE(whole);
    // Besides the file, at most the killed writes' temporary files are left.
    std::set<std::string> entries = DirectoryEntries(settings_dir_);
    // Assigned, not added: files from earlier kills are still there, so this is the total so far.
    torn_writes = EraseTempFiles(&entries);
    ASSERT_EQ(entries, std::set<std::string>{"ahri.json"});
    // A child writes one document at a time and so leaves at most one temporary file when killed.
    // After round 0 there can be one, after round 149 at most 150.
    ASSERT_LE(torn_writes, round + 1);
  }
  // Goes into the test report only. The number depends on timing, and zero is not a failure.
  RecordProperty("torn_writes", torn_writes);
  // Later writes leave those files alone and succeed.
  ASSERT_TRUE(db_->PutSettings("ahri", docs[1]).has_value());
  EXPECT_EQ(*db_->GetSettings("ahri"), docs[1]);
  std::set<std::string> entries = DirectoryEntries(settings_dir_);
  // The count is the same as after the last kill: a normal write neither removes old temporary
  // files nor adds one.
  EXPECT_EQ(EraseTempFiles(&entries), torn_writes);
  EXPECT_EQ(entries, std::set<std::string>{"ahri.json"});
  // The next start clears them, under the directory's lock.
  db_.reset();
  // The reset above has to come first, or this opening would be refused as a second store.
  // Temporary files are cleared only at opening, when the lock shows that no other store is using
  // the directory.
  Result<std::shared_ptr<SettingsDB>> reopened =
      NewSettingsDB(opsys::Linux(), FakeEnvironment(std::nullopt, dir_.path(), output_.file()));
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  EXPECT_EQ(DirectoryEntries(settings_dir_), std::set<std::string>{"ahri.json"});
  EXPECT_EQ(*(*reopened)->GetSettings("ahri"), docs[1]);
}

// Two processes write the same name in a loop, as two copies of the program
// would without the directory lock, while one of them is killed at a random
// moment and started again, over and over. Every read in between is one
// whole document, never empty, never a mix.
TEST_F(StoreTest, TwoWritersOfOneNameOneKilledAtRandomLeaveWholeDocuments) {
  const std::vector<GameSettings> docs = AlternatingDocuments();
  ASSERT_TRUE(db_->PutSettings("ahri", docs[0]).has_value());
  const pid_t parent = getpid();
  // Forks a writer that uses the inherited store and never goes through NewSettingsDB again, which
  // is how two writers get past the lock. The child never returns from here: it loops until it is
  // killed or a write fails. The parent gets the child's process id, or -1 if the fork failed.
  auto start_writer = [&](size_t first) -> pid_t {
    pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      for (size_t i = first;; ++i) {
        if (!db_->PutSettings("ahri", docs[i % docs.size()])) _exit(3);
      }
    }
    return child;
  };
  // False for a failed read, for no document and for one that matches none of the three, so each
  // of these counts as a bad read.
  auto read_is_whole = [&]() -> bool {
    Result<std::optional<GameSettings>> got = db_->GetSettings("ahri");
    if (!got.has_value() || !got->has_value()) return false;
    for (const GameSettings& doc : docs) {
      if (**got == doc) return true;
    }
    return false;
  };

  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> delay_us(0, 5000);
  // Runs through all rounds, so every victim competes with a live writer. If an ASSERT ends the
  // test early, the death signal stops this process once the test process is gone.
  const pid_t steady = start_writer(1);
  ASSERT_GT(steady, 0);
  int reads = 0, bad_reads = 0;
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    const pid_t victim = start_writer(static_cast<size_t>(round));
    ASSERT_GT(victim, 0);
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us(random));
    // A do loop, so that even a delay of 0 gives one read while both writers may be active.
    do {
      ++reads;
      if (!read_is_whole()) ++bad_reads;
    } while (std::chrono::steady_clock::now() < until);
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(victim, &status, 0), victim);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    ++reads;
    // One more read after the victim is gone, while the steady writer goes on, to see what the
    // kill itself left behind.
    if (!read_is_whole()) ++bad_reads;
  }
  // The steady writer must be dead and reaped before the directory is listed, or the list could
  // change while it is being read.
  ASSERT_EQ(kill(steady, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(steady, &status, 0), steady);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the steady writer stopped by itself: " << status;
  EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
  EXPECT_TRUE(read_is_whole());
  std::set<std::string> entries = DirectoryEntries(settings_dir_);
  // The erasing matters as much as the number: the next line expects only ahri.json in the set.
  RecordProperty("left_temporary_files", EraseTempFiles(&entries));
  EXPECT_EQ(entries, std::set<std::string>{"ahri.json"});
}

}  // namespace
}  // namespace orvik::settingsdb
