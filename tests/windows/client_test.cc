// The Windows probe against the real system (under Wine in CI): stand-ins
// for the client's LeagueClientUx.exe carrying the client's arguments, read
// through the Win32 process reader, and the lockfile in the stand-in's folder
// when the command line is made unreadable by the tests' own reader.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "discovery/client_args.h"
#include "discovery/discovery.h"
#include "discovery/process_reader.h"
#include "discovery/windows_probe.h"
#include "plog/log_capture_for_test.h"

namespace orvik::discovery {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr char kToken[] = "AbC_d-9xYzAbC_d-9xYz12";

fs::path SelfDirectory() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return fs::path(std::wstring(self, n)).parent_path();
}

// Command lines as the client's may come: every argument quoted or none.
TEST(SplitCommandLineTest, ClientArgumentsQuotedOrNot) {
  struct Case {
    const char* what;
    const char* command_line;
    Found found;
    const char* port;
    const char* token;
  };
  const Case cases[] = {
      {"unquoted",
       "\"C:\\Riot Games\\League of Legends\\LeagueClientUx.exe\" --riotclient-auth-token=rc "
       "--riotclient-app-port=50001 --app-port=55662 --remoting-auth-token=AbC_d-9 --app-pid=4",
       Found::kClient, "55662", "AbC_d-9"},
      {"every argument quoted",
       "\"C:\\Riot Games\\League of Legends\\LeagueClientUx.exe\" \"--riotclient-auth-token=rc\" "
       "\"--riotclient-app-port=50001\" \"--app-port=55662\" \"--remoting-auth-token=AbC_d-9\" "
       "\"--install-directory=C:\\Riot Games\\League of Legends\"",
       Found::kClient, "55662", "AbC_d-9"},
      {"the twins only", "LeagueClientUx.exe \"--riotclient-app-port=1\" --riotclient-auth-token=x",
       Found::kNoPort, "", ""},
      {"an empty port", "LeagueClientUx.exe \"--app-port=\" \"--remoting-auth-token=t\"",
       Found::kNoPort, "", ""},
      {"a port above 65535", "LeagueClientUx.exe --app-port=65536 --remoting-auth-token=t",
       Found::kNoPort, "", ""},
      {"a port without a password", "LeagueClientUx.exe \"--app-port=2\"", Found::kNoPassword, "",
       ""},
      {"a quote inside a value ends it", "x --app-port=12\\\"3 \"--remoting-auth-token=a\\\"b\"",
       Found::kClient, "12", "a"},
      {"an empty command line", "", Found::kNoPort, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientInfo info;
    EXPECT_EQ(FindClientArgs(SplitCommandLine(c.command_line), &info), c.found);
    EXPECT_EQ(info.port, c.port);
    EXPECT_EQ(info.authToken, c.token);
  }
  EXPECT_THAT(SplitCommandLine("a \"b c\" \"d\\\"e\" f\\\\g"),
              ElementsAre("a", "b c", "d\"e", "f\\\\g"));
}

// Runs stand-ins of LeagueClientUx.exe from a folder "League of Legends" in a
// scratch directory, and ends them at the end of the test.
class StandInTest : public ::testing::Test {
 protected:
  StandInTest() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = fs::path(temp) / ("orvik-client-test-" + std::to_string(GetCurrentProcessId()));
    folder_ = root_ / "League of Legends";
    fs::create_directories(folder_);
    fs::copy_file(SelfDirectory() / ORVIK_STANDIN_NAME, folder_ / "LeagueClientUx.exe",
                  fs::copy_options::overwrite_existing);
  }
  ~StandInTest() override {
    for (HANDLE h : processes_) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 5000);
      CloseHandle(h);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Starts the stand-in with `args` after its path, as the command line
  // holds them; returns its process id.
  uint32_t Start(const std::wstring& args) {
    const std::wstring exe = folder_ / "LeagueClientUx.exe";
    std::wstring command_line = L"\"" + exe + L"\" " + args;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &info)) {
      ADD_FAILURE() << "cannot start the stand-in: " << GetLastError();
      return 0;
    }
    CloseHandle(info.hThread);
    processes_.push_back(info.hProcess);
    return info.dwProcessId;
  }

  // Ends the stand-in started last.
  void EndLast() {
    HANDLE h = processes_.back();
    processes_.pop_back();
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }

  void WriteLockfile(const std::string& text) {
    std::ofstream(folder_ / "lockfile", std::ios::binary) << text;
  }

  // The client's arguments, every one quoted as some regional builds do.
  static std::wstring ClientArgs(const std::string& port) {
    const std::wstring p(port.begin(), port.end());
    const std::string t(kToken);
    return L"\"--riotclient-auth-token=decoy\" \"--riotclient-app-port=50001\" \"--app-port=" + p +
           L"\" \"--remoting-auth-token=" + std::wstring(t.begin(), t.end()) +
           L"\" \"--install-directory=C:\\Riot Games\\League of Legends\"";
  }

  fs::path root_;
  fs::path folder_;
  std::vector<HANDLE> processes_;
};

TEST_F(StandInTest, ProbeReadsTheCommandLine) {
  std::unique_ptr<ProcessReader> reader = NewProcessReader();
  // A process with another name and the same arguments is not the client.
  Result<Sighting> none = ProbeWindows(*reader);
  ASSERT_TRUE(none.has_value()) << none.error().message();
  EXPECT_EQ(none->found, Found::kNoPort);

  const uint32_t pid = Start(ClientArgs("55662"));
  Result<std::vector<uint32_t>> pids = reader->ListClientProcesses();
  ASSERT_TRUE(pids.has_value()) << pids.error().message();
  EXPECT_THAT(*pids, ElementsAre(pid));

  // Both ways to the command line give the same arguments.
  const std::vector<std::string> want = {(folder_ / "LeagueClientUx.exe").string(),
                                         "--riotclient-auth-token=decoy",
                                         "--riotclient-app-port=50001",
                                         "--app-port=55662",
                                         std::string("--remoting-auth-token=") + kToken,
                                         "--install-directory=C:\\Riot Games\\League of Legends"};
  std::optional<CommandLine> by_query = ReadCommandLineByQuery(pid);
  if (by_query) {
    EXPECT_EQ(by_query->status, CommandLine::Status::kRead) << by_query->error;
    EXPECT_EQ(by_query->args, want);
  } else {
    std::printf("note: this system lacks ProcessCommandLineInformation\n");
  }
  CommandLine from_block = ReadCommandLineFromEnvironmentBlock(pid);
  EXPECT_EQ(from_block.status, CommandLine::Status::kRead) << from_block.error;
  EXPECT_EQ(from_block.args, want);

  Result<std::string> directory = reader->ImageDirectory(pid);
  ASSERT_TRUE(directory.has_value()) << directory.error().message();
  EXPECT_TRUE(fs::equivalent(fs::u8path(*directory), folder_)) << *directory;

  Result<Sighting> found = ProbeWindows(*reader);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_EQ(found->found, Found::kClient);
  EXPECT_EQ(found->info.port, "55662");
  EXPECT_EQ(found->info.authToken, kToken);

  // Once it has ended, it is neither listed nor read.
  EndLast();
  EXPECT_THAT(*reader->ListClientProcesses(), IsEmpty());
  EXPECT_EQ(ReadCommandLineFromEnvironmentBlock(pid).status, CommandLine::Status::kGone);
}

// The system's reader, except that no command line may be read: how a
// client run as administrator looks when its command line is refused.
class DeniedReader : public ProcessReader {
 public:
  Result<std::vector<uint32_t>> ListClientProcesses() override {
    return real_->ListClientProcesses();
  }
  CommandLine ReadCommandLine(uint32_t) override {
    CommandLine denied;
    denied.status = CommandLine::Status::kAccessDenied;
    return denied;
  }
  Result<std::string> ImageDirectory(uint32_t pid) override { return real_->ImageDirectory(pid); }
  Result<std::string> ReadLockfile(const std::string& path) override {
    return real_->ReadLockfile(path);
  }
  bool IsRunning(uint32_t pid) override { return real_->IsRunning(pid); }

 private:
  std::unique_ptr<ProcessReader> real_ = NewProcessReader();
};

TEST_F(StandInTest, LockfileWhenTheCommandLineIsRefused) {
  plog::LogCapture log;
  DeniedReader reader;
  const uint32_t client = Start(ClientArgs("1"));  // its own port is never read
  const uint32_t ended = Start(L"");
  EndLast();

  struct Case {
    const char* what;
    std::string lockfile;  // empty: none
    const char* port;
    const char* why;  // the debug line's end when the lockfile is not used
  };
  const std::string pid = std::to_string(client);
  const Case cases[] = {
      {"a good lockfile", "LeagueClient:" + pid + ":50236:Y_L2o7ZRXvBekSDA6c8PEg:https\r\n",
       "50236", ""},
      {"no lockfile", "", "", "cannot read it: open "},
      {"a stale one", "LeagueClient:" + std::to_string(ended) + ":50236:pw:https", "",
       "it names is not running"},
      {"an empty password", "LeagueClient:" + pid + ":50236::https", "", "its password is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(folder_ / "lockfile", ec);
    if (!c.lockfile.empty()) WriteLockfile(c.lockfile);
    Result<Sighting> r = ProbeWindows(reader);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->info.port, c.port);
    const std::vector<std::string> messages = log.TakeMessages();
    if (*c.port != '\0') {
      EXPECT_EQ(r->found, Found::kClient);
      EXPECT_EQ(r->info.authToken, "Y_L2o7ZRXvBekSDA6c8PEg");
      EXPECT_THAT(messages, IsEmpty());
    } else {
      EXPECT_EQ(r->found, Found::kNoPort);
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_THAT(messages[0], HasSubstr("command line access denied, lockfile " +
                                         (folder_ / "lockfile").string() + " not used: "));
      EXPECT_THAT(messages[0], HasSubstr(c.why));
      EXPECT_THAT(messages[0], Not(HasSubstr("pw")));
    }
  }

  // The client holds its lockfile open for writing and deleting meanwhile.
  WriteLockfile("LeagueClient:" + pid + ":50237:Y_L2o7ZRXvBekSDA6c8PEg:https");
  HANDLE held = CreateFileW((folder_ / "lockfile").c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::string printed;
  Discovery::Deps deps;
  deps.windows = [&](const AnswerCheck& answers) { return ProbeWindows(reader, answers); };
  deps.sleep = [](std::chrono::seconds) { FAIL() << "should not wait"; };
  deps.print = [&](std::string_view text) { printed += text; };
  Discovery d(std::move(deps));
  Result<ClientInfo> info = d.waitForPortAndToken(opsys::Windows());
  CloseHandle(held);
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->port, "50237");
  EXPECT_EQ(info->authToken, "Y_L2o7ZRXvBekSDA6c8PEg");
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace orvik::discovery
