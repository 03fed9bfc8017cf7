// The Windows-only paths, against the real system (under Wine in CI):
// programs started with CreateProcessW, and the settings directory built
// from USERNAME.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "iopublisher/input_source.h"
#include "iopublisher/line_reader.h"
#include "opsys/opsys.h"
#include "platform/run_program.h"
#include "settingsdb/settingsdb.h"
#include "testutil/temp_dir.h"

namespace orvik {
namespace {

namespace fs = std::filesystem;

fs::path SelfDirectory() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return fs::path(std::wstring(self, n)).parent_path();
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sets (or, with nullopt, removes) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n > 0) {
      std::wstring old(n, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), n));
      old_ = old;
    }
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// A scratch directory that is the whole of PATH, where stand-in programs go.
class FakeProgramsTest : public ::testing::Test {
 protected:
  FakeProgramsTest()
      : dir_(fs::path(temp_.path()).make_preferred()), path_(L"PATH", dir_.wstring()) {}

  // Installs the stand-in as <name>.exe; `out` replaces the echo of its
  // arguments, `code` is its exit status.
  void Fake(const std::string& name, std::optional<std::string> out = std::nullopt, int code = 0) {
    fs::copy_file(SelfDirectory() / ORVIK_FAKE_PROGRAM_NAME, dir_ / (name + ".exe"),
                  fs::copy_options::overwrite_existing);
    if (out) WriteAll(dir_ / (name + ".out"), *out);
    if (code != 0) WriteAll(dir_ / (name + ".code"), std::to_string(code));
  }
  void Remove(const std::string& name) {
    for (const char* ext : {".exe", ".out", ".code", ".asked", ".hang"})
      fs::remove(dir_ / (name + ext));
  }
  bool Asked(const std::string& name) const { return fs::exists(dir_ / (name + ".asked")); }

  testutil::TempDir temp_{"orvik-win-test"};
  fs::path dir_;
  ScopedEnv path_;
};

TEST_F(FakeProgramsTest, RunProgramPassesEachArgumentUnchanged) {
  Fake("echoer");
  const std::vector<std::string> args = {
      "plain", "two words", "say \"hi\"", "trailing\\", "dir\\\\ \"q\"\\", "", "J\xC3\xB6rg",
  };
  bool started = false;
  Result<std::string> r = platform::RunProgram("echoer", args, &started);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(started);
  std::string want;
  for (const std::string& a : args) want += a + "|";
  EXPECT_EQ(*r, want);
}

TEST_F(FakeProgramsTest, RunProgramFailures) {
  Fake("failing", "partial output", 3);
  bool started = false;
  Result<std::string> r = platform::RunProgram("failing", {}, &started);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(started);
  EXPECT_EQ(r.error().message(), "exit status 3");

  r = platform::RunProgram("absent", {}, &started);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(started);
  EXPECT_EQ(r.error().message(), "exec: \"absent\": executable file not found in %PATH%");
}

// A program that hangs is ended at the time limit.
TEST_F(FakeProgramsTest, HungProgramEndsAtTheTimeLimit) {
  constexpr std::chrono::milliseconds kLimit(500);
  Fake("wmic", "partial");
  WriteAll(dir_ / "wmic.hang", "");
  bool started = false;
  Result<std::string> r = platform::RunProgram("wmic", {}, &started, kLimit);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(started);
  EXPECT_EQ(r.error().message(), "wmic timed out after 500 ms");
}

// Redirected standard input (a pipe, as when another program drives orvik)
// reaches the reader as the same UTF-8 bytes, line ends included.
TEST(StdinTest, PipedInputKeepsItsBytes) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const std::string input = "J\xC3\xB6rg\r\nK\xC3\xA4i'Sa\n\xF0\x9F\x98\x80";
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(write_end, input.data(), static_cast<DWORD>(input.size()), &written, nullptr));
  CloseHandle(write_end);

  HANDLE old_stdin = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read_end);
  iopublisher::LineReader reader(iopublisher::NewStdinSource());
  std::vector<iopublisher::LineRead> got;
  for (int i = 0; i < 4; ++i) {
    got.push_back(reader.ReadLine());
    if (got.back().error) break;
  }
  SetStdHandle(STD_INPUT_HANDLE, old_stdin);
  CloseHandle(read_end);

  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "J\xC3\xB6rg\r\n");
  EXPECT_EQ(got[1].text, "K\xC3\xA4i'Sa\n");
  EXPECT_EQ(got[2].text, "\xF0\x9F\x98\x80");
  EXPECT_EQ(got[2].error.value_or(""), "EOF");
}

TEST(OpSysTest, BuiltForWindows) {
  EXPECT_TRUE(opsys::Current().IsWindows());
  EXPECT_EQ(opsys::Current().String(), "windows");
}

// Opens the store from the real environment; restores the working directory
// and removes the directories it made.
class SettingsDirectoryTest : public ::testing::Test {
 protected:
  SettingsDirectoryTest() : start_(fs::current_path()) {}
  ~SettingsDirectoryTest() override {
    fs::current_path(start_);
    std::error_code ec;
    for (const fs::path& p : made_) fs::remove_all(p, ec);
  }
  // Removes `p` at the end unless it exists already.
  void Owns(const fs::path& p) {
    if (!fs::exists(p)) made_.push_back(p);
  }

  fs::path start_;
  std::vector<fs::path> made_;
};

TEST_F(SettingsDirectoryTest, BuiltFromUsername) {
  const std::string user = "orvik-test-J\xC3\xB6rg-" + std::to_string(GetCurrentProcessId());
  const fs::path home = fs::u8path("C:/Users/" + user);
  Owns(home);
  ScopedEnv username(L"USERNAME", fs::u8path(user).wstring());

  auto db = settingsdb::NewSettingsDB(opsys::Windows());
  ASSERT_TRUE(db.has_value()) << db.error().message();
  EXPECT_EQ((*db)->path(), "C:/Users/" + user + "/Documents/OrvikData");
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "OrvikData"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), home / "Documents" / "OrvikData"));

  // A name outside ASCII reaches the disk as the same text, lower-cased.
  gamesettings::GameSettings doc;
  ASSERT_TRUE((*db)->PutSettings("K\xC3\x84I'SA", doc).has_value());
  EXPECT_EQ(ReadAll(fs::u8path("k\xC3\xA4i'sa.json")), "{}");
  auto back = (*db)->GetSettings("k\xC3\xA4I'sa");
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE(back->has_value());
}

TEST_F(SettingsDirectoryTest, UnsetUsernameLeavesTheNameEmpty) {
  Owns("C:/Users/Documents");
  Owns("C:/Users/Documents/OrvikData");
  ScopedEnv username(L"USERNAME", std::nullopt);

  auto db = settingsdb::NewSettingsDB(opsys::Windows());
  ASSERT_TRUE(db.has_value()) << db.error().message();
  EXPECT_EQ((*db)->path(), "C:/Users//Documents/OrvikData");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), "C:/Users/Documents/OrvikData"));
}

TEST_F(SettingsDirectoryTest, PathThatIsAFileFails) {
  const std::string user = "orvik-test-file-" + std::to_string(GetCurrentProcessId());
  const fs::path documents = fs::u8path("C:/Users/" + user + "/Documents");
  Owns(documents.parent_path());
  fs::create_directories(documents);
  WriteAll(documents / "OrvikData", "not a directory");
  ScopedEnv username(L"USERNAME", fs::u8path(user).wstring());

  auto db = settingsdb::NewSettingsDB(opsys::Windows());
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message().rfind("unable to change into settings directory: ", 0), 0u)
      << db.error().message();
  EXPECT_EQ(ReadAll(documents / "OrvikData"), "not a directory");
}

}  // namespace
}  // namespace orvik
