// The Windows-only paths, against the real system (under Wine in CI):
// programs started with CreateProcessW, the Documents folder, and the
// settings directory chosen from it.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "iopublisher/input_source.h"
#include "iopublisher/line_reader.h"
#include "opsys/opsys.h"
#include "platform/home.h"
#include "platform/run_program.h"
#include "platform/win32_text.h"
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

// The Documents folder as Windows gives it. Where the user moved it (as
// OneDrive does) the system's record of it says so, and that is followed;
// the record is put back afterwards.
TEST(DocumentsFolderTest, FollowsAMovedDocumentsFolder) {
  Result<std::string> usual = platform::DocumentsFolder();
  ASSERT_TRUE(usual.has_value()) << usual.error().message();
  EXPECT_TRUE(fs::is_directory(fs::u8path(*usual))) << *usual;

  testutil::TempDir moved_root("orvik-onedrive");
  const fs::path moved = fs::u8path(moved_root.Join("J\xC3\xB6rg OneDrive/Documents"));
  fs::create_directories(moved);
  const std::wstring moved_text = fs::path(moved).make_preferred().wstring();

  const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  std::wstring old_value;
  bool had_value =
      RegQueryValueExW(key, L"Personal", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
  if (had_value) {
    old_value.resize(size / sizeof(wchar_t) + 1);
    RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<BYTE*>(old_value.data()),
                     &size);
  }
  ASSERT_EQ(RegSetValueExW(key, L"Personal", 0, REG_EXPAND_SZ,
                           reinterpret_cast<const BYTE*>(moved_text.c_str()),
                           static_cast<DWORD>((moved_text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  Result<std::string> got = platform::DocumentsFolder();
  if (had_value) {
    RegSetValueExW(key, L"Personal", 0, type, reinterpret_cast<const BYTE*>(old_value.data()),
                   size);
  } else {
    RegDeleteValueW(key, L"Personal");
  }
  RegCloseKey(key);

  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_TRUE(fs::equivalent(fs::u8path(*got), moved)) << *got;
  EXPECT_EQ(platform::Narrow(moved_text), *got);
  Result<std::string> back = platform::DocumentsFolder();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, *usual);
}

// Opens the store with a Documents folder of the test's own (never the real
// one: Wine links that to the Unix home directory) and the real file system;
// restores the working directory and removes the directories it made.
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
  // The system's environment, but for the Documents folder and the output.
  settingsdb::Environment Env(std::FILE* out) const {
    settingsdb::Environment env = settingsdb::SystemEnvironment();
    env.documents_folder = [documents = documents_] {
      return Result<std::string>(platform::Narrow(fs::path(documents).make_preferred().wstring()));
    };
    env.out = out;
    return env;
  }
  static std::string Text(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  fs::path start_;
  std::vector<fs::path> made_;
  testutil::TempDir temp_{"orvik-documents"};
  // A Documents folder that OneDrive moved, its owner's name outside ASCII.
  fs::path documents_ = fs::u8path(temp_.Join("OneDrive - J\xC3\xB6rg/Documents"));
};

TEST_F(SettingsDirectoryTest, InTheDocumentsFolderShownAtStart) {
  const std::string user = "orvik-test-J\xC3\xB6rg-" + std::to_string(GetCurrentProcessId());
  Owns(fs::u8path("C:/Users/" + user));
  ScopedEnv username(L"USERNAME", fs::u8path(user).wstring());
  fs::create_directories(documents_);
  const std::string folder =
      platform::Narrow((documents_ / "OrvikData").make_preferred().wstring());

  std::FILE* out = std::tmpfile();
  auto db = settingsdb::NewSettingsDB(opsys::Windows(), Env(out));
  ASSERT_TRUE(db.has_value()) << db.error().message();
  EXPECT_EQ((*db)->path(), folder);
  EXPECT_EQ(Text(out), folder + "\n");
  std::fclose(out);
  EXPECT_TRUE(fs::equivalent(fs::current_path(), documents_ / "OrvikData"));
  // Nothing is made where earlier versions kept the settings.
  EXPECT_FALSE(fs::exists(fs::u8path("C:/Users/" + user)));

  // A name outside ASCII reaches the disk as the same text, lower-cased.
  gamesettings::GameSettings doc;
  ASSERT_TRUE((*db)->PutSettings("K\xC3\x84I'SA", doc).has_value());
  EXPECT_EQ(ReadAll(fs::u8path("k\xC3\xA4i'sa.json")), "{}");
  auto back = (*db)->GetSettings("k\xC3\xA4I'sa");
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_TRUE(back->has_value());
}

TEST_F(SettingsDirectoryTest, OldFolderWithSetsStaysInUseAndIsSaidSo) {
  const std::string user = "orvik-test-old-" + std::to_string(GetCurrentProcessId());
  const std::string old_folder = "C:/Users/" + user + "/Documents/OrvikData";
  Owns(fs::u8path("C:/Users/" + user));
  fs::create_directories(fs::u8path(old_folder));
  WriteAll(fs::u8path(old_folder + "/default.json"), "{}");
  ScopedEnv username(L"USERNAME", fs::u8path(user).wstring());
  fs::create_directories(documents_);

  std::FILE* out = std::tmpfile();
  auto db = settingsdb::NewSettingsDB(opsys::Windows(), Env(out));
  ASSERT_TRUE(db.has_value()) << db.error().message();
  EXPECT_EQ((*db)->path(), old_folder);
  const std::string shown = Text(out);
  std::fclose(out);
  const std::string folder =
      platform::Narrow((documents_ / "OrvikData").make_preferred().wstring());
  EXPECT_EQ(shown, old_folder + "\nUsing " + old_folder +
                       ", where earlier versions kept your sets, and not " + folder +
                       " in your Documents folder; move the files there to use that one\n");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), fs::u8path(old_folder)));
  EXPECT_FALSE(fs::exists(documents_ / "OrvikData"));
  auto kept = (*db)->GetDefaultSettings();
  ASSERT_TRUE(kept.has_value()) << kept.error().message();
  EXPECT_TRUE(kept->has_value());
}

TEST_F(SettingsDirectoryTest, PathThatIsAFileFails) {
  fs::create_directories(documents_);
  WriteAll(documents_ / "OrvikData", "not a directory");
  ScopedEnv username(L"USERNAME", L"orvik-test-nobody");

  std::FILE* out = std::tmpfile();
  auto db = settingsdb::NewSettingsDB(opsys::Windows(), Env(out));
  std::fclose(out);
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().message().rfind("unable to change into settings directory: ", 0), 0u)
      << db.error().message();
  EXPECT_EQ(ReadAll(documents_ / "OrvikData"), "not a directory");
}

}  // namespace
}  // namespace orvik
