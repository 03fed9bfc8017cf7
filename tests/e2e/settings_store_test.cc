// The settings store as the orvik program opens it at start-up.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/orvik.h"
#include "tests/e2e/orvik_test.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

class SettingsStoreE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveOrvik()) GTEST_SKIP() << "the build has no orvik program yet";
  }
};

TEST_F(SettingsStoreE2eTest, ASettingsPathThatIsAFileEndsTheProgram) {
  testutil::TempDir home;
  const std::string path = home.Join("Documents/OrvikData");
  std::filesystem::create_directories(home.Join("Documents"));
  ASSERT_TRUE(testutil::WriteFile(path, "not a directory"));

  std::string error;
  auto orvik = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(orvik) << error;
  std::optional<ExitStatus> status = orvik->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "still running\n" << orvik->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(1)) << status->ToString() << "\n" << orvik->Tail();

  // One log line, and on standard output only the directory that was tried:
  // no prompt, no notice to open the client.
  EXPECT_THAT(
      orvik->Lines(Stream::kStderr),
      ElementsAre(MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                               "unable to set up settings db: unable to change into settings "
                               "directory: chdir .*/Documents/OrvikData: Not a directory")));
  EXPECT_THAT(orvik->Lines(Stream::kStdout), ElementsAre(path));
  EXPECT_EQ(testutil::ReadFile(path), "not a directory");
}

TEST_F(SettingsStoreE2eTest, AFreshHomeGetsTheSettingsDirectoryFirst) {
  std::string error;
  auto lock = ClientLock::Acquire(&error);  // discovery runs after start-up
  ASSERT_TRUE(lock) << error;
  testutil::TempDir home;
  const std::string path = home.Join("Documents/OrvikData");
  auto orvik = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(orvik) << error;
  ASSERT_TRUE(
      orvik->WaitForLine(Stream::kStdout, "^Please open the League of Legends client$", 30s))
      << orvik->Tail();
  std::vector<std::string> out = orvik->Lines(Stream::kStdout);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), path);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Two copies on one home would write the same files: the second one stops
// at start-up, and the first one goes on.
TEST_F(SettingsStoreE2eTest, ASecondCopyOnTheSameHomeEndsWithItsMessage) {
  std::string error;
  auto lock = ClientLock::Acquire(&error);  // discovery runs after start-up
  ASSERT_TRUE(lock) << error;
  testutil::TempDir home;
  const std::string path = home.Join("Documents/OrvikData");
  auto first = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(first) << error;
  ASSERT_TRUE(
      first->WaitForLine(Stream::kStdout, "^Please open the League of Legends client$", 30s))
      << first->Tail();

  auto second = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(second) << error;
  std::optional<ExitStatus> status = second->Wait(30s);
  ASSERT_TRUE(status.has_value()) << "still running\n" << second->Tail();
  EXPECT_EQ(*status, ExitStatus::Code(1)) << status->ToString() << "\n" << second->Tail();
  EXPECT_THAT(second->Lines(Stream::kStderr),
              ElementsAre(MatchesRegex(
                  "[0-9/]{10} [0-9:]{8} unable to set up settings db: another Orvik is already "
                  "running with the settings directory .*/Documents/OrvikData")));
  EXPECT_THAT(second->Lines(Stream::kStdout), ElementsAre(path));

  // The first copy is still there. Once it has gone, even killed, the next
  // copy starts.
  EXPECT_FALSE(first->Wait(100ms).has_value()) << first->Tail();
  first.reset();  // SIGKILL
  auto third = StartOrvik(OrvikEnvironment(nullptr, home.path()), &error);
  ASSERT_TRUE(third) << error;
  EXPECT_TRUE(
      third->WaitForLine(Stream::kStdout, "^Please open the League of Legends client$", 30s))
      << third->Tail();
}

// A history folder that is a link may lead anywhere: Orvik removes nothing
// there at start (a leftover's name included), writes nothing there when a
// set is saved again, and says why.
class HistoryLinkE2eTest : public OrvikTest {};

TEST_F(HistoryLinkE2eTest, NothingIsRemovedOrWrittenWhereTheLinkLeads) {
  StoreSet("default", R"({"GameEvents":{"evtCastSpell1":"[x]"}})");
  StoreSet("ahri", R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
  testutil::TempDir elsewhere;
  const std::string leftover_name = elsewhere.Join("ahri.json.1.812-2.tmp");
  ASSERT_TRUE(testutil::WriteFile(leftover_name, "not Orvik's"));
  std::filesystem::create_directory_symlink(elsewhere.path(), settings_dir_ + "/history");

  ASSERT_NO_FATAL_FAILURE(StartOrvikHere());
  const std::string refused =
      "the folder history in the settings folder is a link or a file, not a plain folder, so "
      "earlier settings are neither kept nor put back: make it a plain folder";
  ASSERT_TRUE(
      WaitForLog(0, "Unable to remove temporary files left in the settings directory: " + refused))
      << orvik_->Tail();
  ASSERT_TRUE(WaitForOutput(0, kConsolePrompt)) << orvik_->Tail();
  (void)Type("ahri");
  ASSERT_TRUE(WaitForLog(0, "unable to keep the previous settings of ahri: " + refused))
      << orvik_->Tail();

  EXPECT_EQ(testutil::ReadFile(leftover_name), "not Orvik's");
  size_t there = 0;
  for (const auto& entry : std::filesystem::directory_iterator(elsewhere.path())) {
    (void)entry;
    ++there;
  }
  EXPECT_EQ(there, 1u);
  EXPECT_EQ(Stored("ahri"), R"({"GameEvents":{"evtCastSpell1":"[q]"}})");
}

}  // namespace
}  // namespace orvik::e2e
