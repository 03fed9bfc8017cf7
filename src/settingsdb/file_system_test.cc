#include "settingsdb/file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testutil/temp_dir.h"

namespace orvik::settingsdb::fs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::UnorderedElementsAre;

int ModeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Sets the umask for one test and restores it afterwards.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string Path(const std::string& name) const { return dir_.Join(name); }
  // The names of the temporary files in the directory.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> temps;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = entry.path().filename().string();
      if (IsTempFileName(name)) temps.push_back(name);
    }
    return temps;
  }
  testutil::TempDir dir_;
};

TEST_F(FileSystemTest, PathExistsTellsMissingApartFromOtherFailures) {
  testutil::WriteFile(Path("file"), "x");
  std::filesystem::create_directory(Path("dir"));

  EXPECT_EQ(PathExists(Path("file")).value(), true);
  EXPECT_EQ(PathExists(Path("dir")).value(), true);
  EXPECT_EQ(PathExists(Path("missing")).value(), false);
  EXPECT_EQ(PathExists(Path("missing/below")).value(), false);

  // A parent that is a regular file is not "does not exist".
  Result<bool> below_file = PathExists(Path("file/below"));
  ASSERT_FALSE(below_file.has_value());
  EXPECT_EQ(below_file.error().message(), "stat " + Path("file/below") + ": Not a directory");
}

TEST_F(FileSystemTest, CreateDirectoriesMakesEveryMissingParent) {
  ScopedUmask mask(022);
  const std::string deep = Path("a/b//c/");
  ASSERT_TRUE(CreateDirectories(deep, 0755).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  EXPECT_EQ(ModeOf(Path("a")), 0755);
  EXPECT_EQ(ModeOf(Path("a/b/c")), 0755);
  // Again: nothing to do.
  EXPECT_TRUE(CreateDirectories(deep, 0755).has_value());

  testutil::WriteFile(Path("plain"), "x");
  Status on_file = CreateDirectories(Path("plain/sub"), 0755);
  ASSERT_FALSE(on_file.has_value());
  // The message names the part of the path that is in the way.
  EXPECT_EQ(on_file.error().message(), "mkdir " + Path("plain") + ": Not a directory");
  Status is_file = CreateDirectories(Path("plain"), 0755);
  ASSERT_FALSE(is_file.has_value());
  EXPECT_EQ(is_file.error().message(), "mkdir " + Path("plain") + ": Not a directory");
}

TEST_F(FileSystemTest, ReadWholeFile) {
  std::string big(200 * 1024 + 7, 'x');
  big[0] = '\0';
  big.back() = 'y';
  testutil::WriteFile(Path("big"), big);
  EXPECT_EQ(ReadWholeFile(Path("big")).value(), big);

  testutil::WriteFile(Path("empty"), "");
  EXPECT_EQ(ReadWholeFile(Path("empty")).value(), "");

  std::filesystem::create_directory(Path("dir"));
  Result<std::string> dir = ReadWholeFile(Path("dir"));
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "read " + Path("dir") + ": Is a directory");

  Result<std::string> missing = ReadWholeFile(Path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open " + Path("missing") + ": No such file or directory");
}

// A set's file (or the journal) that is a FIFO is refused at once rather
// than waited on until something writes to it; a file over the limit given
// is refused too.
TEST_F(FileSystemTest, ReadWholeFileRefusesWhatIsNoPlainFileAndWhatIsTooLarge) {
  ASSERT_EQ(mkfifo(Path("ahri.json").c_str(), 0600), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Gives up on a read that waits.
    alarm(20);
    Result<std::string> read = ReadWholeFile(Path("ahri.json"));
    _exit(!read.has_value() && read.error().message() == Path("ahri.json") + " is not a plain file"
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  testutil::WriteFile(Path("ten"), "0123456789");
  EXPECT_EQ(ReadWholeFile(Path("ten"), 10).value(), "0123456789");
  Result<std::string> over = ReadWholeFile(Path("ten"), 9);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), Path("ten") + " is larger than 9 bytes");
}

TEST_F(FileSystemTest, WriteFileAtomicallyCreatesAndReplacesWhole) {
  ScopedUmask mask(022);
  const std::string file = Path("ahri.json");
  ASSERT_TRUE(WriteFileAtomically(file, "{\"a\":1}", 0644).has_value());
  EXPECT_EQ(testutil::ReadFile(file), "{\"a\":1}");
  EXPECT_EQ(ModeOf(file), 0644);

  // A shorter content leaves nothing of the longer one behind.
  ASSERT_TRUE(WriteFileAtomically(file, "{}", 0644).has_value());
  EXPECT_EQ(testutil::ReadFile(file), "{}");
  ASSERT_TRUE(WriteFileAtomically(file, "", 0644).has_value());
  EXPECT_EQ(testutil::ReadFile(file), "");
  EXPECT_THAT(TempFiles(), IsEmpty());

  // The umask applies to a new file; an existing file keeps its bits.
  {
    ScopedUmask strict(077);
    ASSERT_TRUE(WriteFileAtomically(Path("private.json"), "1", 0644).has_value());
    EXPECT_EQ(ModeOf(Path("private.json")), 0600);
  }
  chmod(file.c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically(file, "2", 0644).has_value());
  EXPECT_EQ(ModeOf(file), 0640);
}

TEST_F(FileSystemTest, WriteFileAtomicallyFailuresLeaveTheOldFileAndNoTemporary) {
  // A directory under the file's name: refused before anything is written.
  const std::string dir = Path("dir.json");
  std::filesystem::create_directory(dir);
  Status on_dir = WriteFileAtomically(dir, "{}", 0644);
  ASSERT_FALSE(on_dir.has_value());
  EXPECT_EQ(on_dir.error().message(), "open " + dir + ": Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_THAT(TempFiles(), IsEmpty());

  // A parent that is missing.
  Status no_parent = WriteFileAtomically(Path("missing/x.json"), "{}", 0644);
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_THAT(no_parent.error().message(),
              MatchesRegex("open " + Path("missing/x\\.json\\.[0-9]+-[0-9]+\\.tmp") +
                           ": No such file or directory"));

  // The disk fills up in the middle of the write: a file size limit makes
  // write() fail the same way, even for root.
  const std::string file = Path("full.json");
  testutil::WriteFile(file, "{\"old\":true}");
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Status full = WriteFileAtomically(file, std::string(1000, ' ') + "{}", 0644);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(full.has_value());
  EXPECT_THAT(full.error().message(),
              MatchesRegex("write .*/full\\.json\\.[0-9]+-[0-9]+\\.tmp: File too large"));
  EXPECT_EQ(testutil::ReadFile(file), "{\"old\":true}");
  EXPECT_THAT(TempFiles(), IsEmpty());
}

// Runs WriteFileAtomically(path, contents) without the power to override
// permission bits: as this user, or, for root (which they do not stop), in a
// child process that has become the user "nobody" and owns `path`. Returns
// the error message, or "" on success.
std::string WriteWithoutOverride(const std::string& path, const std::string& contents) {
  if (geteuid() != 0) {
    Status written = WriteFileAtomically(path, contents, 0644);
    return written ? "" : written.error().message();
  }
  constexpr uid_t kNobody = 65534;
  if (chown(path.c_str(), kNobody, kNobody) != 0) return "chown failed";
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    Status written = WriteFileAtomically(path, contents, 0644);
    const std::string message = written ? "" : written.error().message();
    if (write(fds[1], message.data(), message.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the writer failed to run";
  return message;
}

TEST_F(FileSystemTest, WriteFileAtomicallyInAReadOnlyDirectoryFailsAndChangesNothing) {
  const std::string sub = Path("locked");
  std::filesystem::create_directory(sub);
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  testutil::WriteFile(sub + "/ahri.json", "{\"old\":1}");
  ASSERT_EQ(chmod(sub.c_str(), 0555), 0);
  const std::string error = WriteWithoutOverride(sub + "/ahri.json", "{\"new\":1}");
  chmod(sub.c_str(), 0755);
  EXPECT_THAT(error, MatchesRegex("open .*/locked/ahri\\.json\\.[0-9]+-[0-9]+\\.tmp: "
                                  "Permission denied"));
  EXPECT_EQ(testutil::ReadFile(sub + "/ahri.json"), "{\"old\":1}");
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(sub)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(left, ElementsAre("ahri.json"));
}

TEST_F(FileSystemTest, WriteFileAtomicallyLeavesOtherWritersTemporaryFilesAlone) {
  // Another writer's file in progress, and one left by a killed writer.
  const std::string file = Path("ahri.json");
  testutil::WriteFile(file, "{\"old\":1}");
  testutil::WriteFile(file + ".999999-1.tmp", "{\"half");
  testutil::WriteFile(file + ".tmp", "{\"older");
  ASSERT_TRUE(WriteFileAtomically(file, "{\"new\":1}", 0644).has_value());
  ASSERT_TRUE(WriteFileAtomically(file, "{\"new\":2}", 0644).has_value());
  EXPECT_EQ(testutil::ReadFile(file), "{\"new\":2}");
  EXPECT_EQ(testutil::ReadFile(file + ".999999-1.tmp"), "{\"half");
  EXPECT_EQ(testutil::ReadFile(file + ".tmp"), "{\"older");
  EXPECT_THAT(TempFiles(), UnorderedElementsAre("ahri.json.999999-1.tmp", "ahri.json.tmp"));
}

TEST(TempFileNameTest, NeverLooksLikeASettingsFile) {
  EXPECT_TRUE(IsTempFileName("ahri.json.123-4.tmp"));
  EXPECT_FALSE(IsTempFileName("ahri.json"));
  EXPECT_FALSE(IsTempFileName("tmp"));
}

TEST_F(FileSystemTest, TryLockFileAdmitsOneHolderAtATime) {
  const std::string lock_path = Path("orvik.lock");
  Result<std::unique_ptr<FileLock>> first = TryLockFile(lock_path, 0644);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_NE(*first, nullptr);

  // A second holder in this process, and one in another process.
  Result<std::unique_ptr<FileLock>> second = TryLockFile(lock_path, 0644);
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(*second, nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Result<std::unique_ptr<FileLock>> other = TryLockFile(lock_path, 0644);
    _exit(!other.has_value() ? 2 : (*other == nullptr ? 0 : 1));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Released when the holder goes away; the file stays.
  first->reset();
  Result<std::unique_ptr<FileLock>> again = TryLockFile(lock_path, 0644);
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, nullptr);
  EXPECT_TRUE(std::filesystem::exists(lock_path));

  Result<std::unique_ptr<FileLock>> no_dir = TryLockFile(Path("missing/orvik.lock"), 0644);
  ASSERT_FALSE(no_dir.has_value());
  EXPECT_EQ(no_dir.error().message(),
            "open " + Path("missing/orvik.lock") + ": No such file or directory");
}

}  // namespace
}  // namespace orvik::settingsdb::fs
