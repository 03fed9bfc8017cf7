// The settings files' writes against the real Windows file system (under
// Wine in CI): a file that another program holds for a moment.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32_text.h"
#include "settingsdb/file_system.h"
#include "testutil/temp_dir.h"

namespace orvik::settingsdb::fs {
namespace {

using std::chrono::milliseconds;

// The temporary files left in `dir`.
int TempFiles(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    n += IsTempFileName(entry.path().filename().string()) ? 1 : 0;
  }
  return n;
}

// `path` held open by another program, sharing it with others as `share`
// says, until Release.
class Holder {
 public:
  Holder(const std::string& path, DWORD share)
      : handle_(CreateFileW(platform::Widen(path).c_str(), GENERIC_READ, share, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holding() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (holding()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(WriteRetryTest, SystemPausesLastAboutASecond) {
  milliseconds total{0};
  for (milliseconds pause : SystemRetryPauses().pauses) total += pause;
  EXPECT_EQ(total, milliseconds(1000));
  EXPECT_GE(SystemRetryPauses().pauses.size(), 4u);
}

// The file is held while the writer pauses; the holder lets go at one pause
// (or never). `share` decides which step Windows refuses: shared for
// reading and writing, the check for writing passes and the rename is
// refused ("access denied" or a sharing violation); shared for reading
// only, the check itself meets a sharing violation.
TEST(WriteRetryTest, FileHeldByAnotherProgram) {
  struct Case {
    const char* name;
    DWORD share;
    int release_at;  // the pause at which the holder lets go; 0: never
    bool ok;
    const char* error_start;  // of the message when the write fails
  };
  const Case cases[] = {
      {"rename refused for a moment", FILE_SHARE_READ | FILE_SHARE_WRITE, 3, true, ""},
      {"rename refused throughout", FILE_SHARE_READ | FILE_SHARE_WRITE, 0, false, "rename "},
      {"check refused for a moment", FILE_SHARE_READ, 2, true, ""},
      {"check refused throughout", FILE_SHARE_READ, 0, false, "open "},
  };
  const RetryPauses& system = SystemRetryPauses();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir("orvik-retry");
    const std::string path = dir.Write("ahri.json", "old");
    Holder holder(path, c.share);
    ASSERT_TRUE(holder.holding());

    std::vector<milliseconds> paused;
    RetryPauses retry{system.pauses, [&](milliseconds pause) {
                        paused.push_back(pause);
                        if (static_cast<int>(paused.size()) == c.release_at) holder.Release();
                      }};
    Status written = WriteFileAtomically(path, "new", 0644, retry);
    holder.Release();

    EXPECT_EQ(written.has_value(), c.ok) << (written ? "" : written.error().message());
    if (c.ok) {
      EXPECT_EQ(paused, std::vector<milliseconds>(system.pauses.begin(),
                                                  system.pauses.begin() + c.release_at));
      EXPECT_EQ(testutil::ReadFile(path), "new");
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_EQ(paused, system.pauses);
      const std::string& message = written.error().message();
      EXPECT_EQ(message.rfind(c.error_start, 0), 0u) << message;
      const std::string tail = "(still refused after 8 tries over 1000 ms)";
      EXPECT_TRUE(message.ends_with(tail)) << message;
      EXPECT_EQ(testutil::ReadFile(path), "old");
    }
    EXPECT_EQ(TempFiles(dir.path()), 0);
  }
}

// A refusal that no waiting mends (a folder by the file's name: "access
// denied" from the check) fails at once, without a pause.
TEST(WriteRetryTest, LastingRefusalFailsWithoutPausing) {
  testutil::TempDir dir("orvik-retry");
  const std::string path = dir.Join("ahri.json");
  std::filesystem::create_directory(path);
  int pauses = 0;
  RetryPauses retry{SystemRetryPauses().pauses, [&](milliseconds) { ++pauses; }};
  Status written = WriteFileAtomically(path, "new", 0644, retry);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message().rfind("open " + path + ": ", 0), 0u)
      << written.error().message();
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(TempFiles(dir.path()), 0);
}

}  // namespace
}  // namespace orvik::settingsdb::fs
