#include "discovery/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/proc_listing.h"
#include "plog/log_capture_for_test.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace orvik::discovery {
namespace {

using plog::LogCapture;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Inside this unnamed namespace the name hides IsTokenChar from client_info.h, so the test gives
// FindArgument a predicate of its own.
bool IsTokenChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

TEST(FindArgumentTest, PatternsOverRawBytes) {
  using namespace std::string_literals;
  struct Case {
    // A std::string and not a C string, because one row holds NUL bytes and would end at the first
    // of them.
    std::string listing;
    const char* port;   // nullptr: no match
    const char* token;  // nullptr: no match
  };
  // FindArgument searches raw bytes and knows nothing of lines or arguments. So "---app-port=7"
  // matches at its second hyphen, where FindClientArgs would refuse it, while "-app-port=4" has
  // one hyphen too few. A byte above 0x7F ends a value like any other that is not allowed: "٣3"
  // gives an empty port, as its first byte is no ASCII digit and the 3 is not reached.
  const Case cases[] = {
      // A quoted Windows command line: values end at the closing quote.
      {R"("C:/Riot Games/LeagueClientUx.exe" "--app-port=56789" "--remoting-auth-token=AbC_d-9xYz")",
       "56789", "AbC_d-9xYz"},
      {"LeagueClientUx --app-port=1 --remoting-auth-token=x\n", "1", "x"},
      // Empty values: a non-digit, or the end of the listing, right after "=".
      {"--app-port=abc --remoting-auth-token= x", "", ""},
      {"--app-port=", "", nullptr},
      // Leftmost occurrence wins, even when its value is empty.
      {"--app-port= --app-port=2 --remoting-auth-token=a --remoting-auth-token=b", "", "a"},
      {"--app-port=1\r\n--app-port=2", "1", nullptr},
      // The two hyphens must come right before the argument name.
      {"--foo-app-port=123 -app-port=4 --riotclient-auth-token=secret", nullptr, nullptr},
      {"---app-port=7 x--remoting-auth-token=t", "7", "t"},
      {"--APP-PORT=1 --Remoting-Auth-Token=t", nullptr, nullptr},
      // Values stop at the first byte outside their set.
      {"--app-port=12.5 --remoting-auth-token=tok=en", "12", "tok"},
      {"--app-port=٣3 --remoting-auth-token=ab\xc3\xa9z", "", "ab"},
      {"\0--app-port=99\0--remoting-auth-token=Z_z-0\0"s, "99", "Z_z-0"},
      {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listing);
    std::string port = "unset", token = "unset";
    EXPECT_EQ(FindArgument(c.listing, "--app-port=", &IsDigit, &port), c.port != nullptr);
    if (c.port != nullptr) {
      EXPECT_EQ(port, c.port);
    }
    EXPECT_EQ(FindArgument(c.listing, "--remoting-auth-token=", &IsTokenChar, &token),
              c.token != nullptr);
    if (c.token != nullptr) {
      EXPECT_EQ(token, c.token);
    }
  }
}

// A Discovery whose listings come from a script of results.
class ScriptedDiscovery {
 public:
  // The functions given to Discovery capture this, so the object has to stay where it was built: a
  // moved one would leave them pointing at the old place.
  ScriptedDiscovery() {
    Discovery::Deps deps;
    auto next = [this]() -> Result<std::string> {
      // An error ends waitForPortAndToken, so a script that is too short fails the test and does
      // not loop for ever.
      if (script_.empty()) return Error("script exhausted");
      Result<std::string> r = script_.front();
      script_.pop_front();
      return r;
    };
    deps.mac = next;
    deps.linux = next;
    // Notes the pause without making it, so a wait of 30 seconds takes no time.
    deps.sleep = [this](std::chrono::seconds s) { sleeps_.push_back(static_cast<int>(s.count())); };
    deps.print = [this](std::string_view text) { printed_ += text; };
    discovery_ = std::make_unique<Discovery>(std::move(deps));
  }

  void Then(Result<std::string> listing) { script_.push_back(std::move(listing)); }
  Discovery& discovery() { return *discovery_; }
  std::string TakePrinted() { return std::exchange(printed_, ""); }
  const std::vector<int>& sleeps() const { return sleeps_; }
  size_t left() const { return script_.size(); }

 private:
  std::deque<Result<std::string>> script_;
  std::vector<int> sleeps_;
  std::string printed_;
  std::unique_ptr<Discovery> discovery_;
};

constexpr char kNotice[] = "Please open the League of Legends client\n";
constexpr char kPortLog[] = "League of Legends client must be running (portMatch)\n";
constexpr char kAuthLog[] = "League of Legends client must be running (authMatch)\n";
// Mixes letters, digits, "_" and "-", so it is cut short if one of these kinds of byte is not
// accepted.
constexpr char kSecret[] = "S3cr3t_Pa55-w0rd";

// One Discovery runs through all the steps, so their order matters: each starts with the flag that
// the one before left. The notice comes where a miss meets a clear flag, in the first, sixth and
// ninth step.
TEST(DiscoveryTest, NoticeFlagStates) {
  LogCapture log;
  ScriptedDiscovery s;
  const std::string client =
      std::string("LeagueClientUx --app-port=4242 --remoting-auth-token=") + kSecret + "\n";
  struct Step {
    const char* what;
    Result<std::string> listing;
    const char* error;  // nullptr: no error
    const char* port;
    const char* token;
    const char* printed;
    const char* logged;  // "" or the message the log line ends with
    bool flag_after;
  };
  const Step steps[] = {
      {"first miss shows the notice", std::string(""), nullptr, "", "", kNotice, "", true},
      {"later misses log", std::string("bash\n"), nullptr, "", "", "", kPortLog, true},
      {"a failure keeps the flag", Error("boom"), "boom", "", "", "", "", true},
      {"and no notice after it", std::string(""), nullptr, "", "", "", kPortLog, true},
      {"port without password clears it", std::string("x --app-port=1"), nullptr, "", "", "",
       kAuthLog, false},
      {"so the next miss shows it again", std::string(""), nullptr, "", "", kNotice, "", true},
      {"found", client, nullptr, "4242", kSecret, "", "", false},
      {"a failure with the flag clear", Error("boom"), "boom", "", "", "", "", false},
      {"miss after being found", std::string(""), nullptr, "", "", kNotice, "", true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    s.Then(step.listing);
    Result<ClientInfo> r = s.discovery().getClientInfo(opsys::Linux());
    if (step.error != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), step.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->port, step.port);
      EXPECT_EQ(r->authToken, step.token);
    }
    EXPECT_EQ(s.TakePrinted(), step.printed);
    const std::string logged = log.Take();
    if (*step.logged == '\0') {
      EXPECT_EQ(logged, "");
    } else {
      // The space stands before the message, after whatever the logger puts in front of it.
      EXPECT_THAT(logged, EndsWith(std::string(" ") + step.logged));
      EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1);
      EXPECT_THAT(logged, Not(HasSubstr(kSecret)));
    }
    EXPECT_EQ(s.discovery().clientErrorDisplayed(), step.flag_after);
  }
}

TEST(DiscoveryTest, ListingChosenByIdentity) {
  std::vector<std::string> asked;
  Discovery::Deps deps;
  deps.windows = [&](const AnswerCheck&) {
    return asked.push_back("windows"), Result<Sighting>(Sighting{});
  };
  deps.mac = [&] { return asked.push_back("mac"), Result<std::string>(std::string()); };
  deps.linux = [&] { return asked.push_back("linux"), Result<std::string>(std::string()); };
  deps.print = [](std::string_view) {};
  Discovery d(std::move(deps));
  LogCapture log;
  for (const opsys::OpSys& os : {opsys::Windows(), opsys::Mac(), opsys::Linux()}) {
    EXPECT_TRUE(d.getClientInfo(os).has_value());
  }
  EXPECT_EQ(asked, (std::vector<std::string>{"windows", "mac", "linux"}));

  Result<ClientInfo> none = d.getClientInfo(opsys::None());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "unrecognized OS: none");
  EXPECT_EQ(asked.size(), 3u);
}

TEST(DiscoveryTest, WaitProbesEveryTenSecondsUntilAValue) {
  LogCapture log;
  {
    ScriptedDiscovery s;
    s.Then(std::string(""));
    s.Then(std::string("LeagueClientUx"));
    s.Then(std::string("--app-port=1"));  // no password yet
    s.Then(std::string("--app-port=1 --remoting-auth-token=t"));
    // Stays in the script: left() of 1 shows that the wait ended with the first listing that gave
    // both values.
    s.Then(std::string("never reached"));
    Result<ClientInfo> r = s.discovery().waitForPortAndToken(opsys::Linux());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->port, "1");
    EXPECT_EQ(r->authToken, "t");
    // Three misses make three pauses; there is none before the first probe or after the find.
    EXPECT_EQ(s.sleeps(), (std::vector<int>{10, 10, 10}));
    EXPECT_EQ(s.left(), 1u);
    EXPECT_EQ(s.TakePrinted(), kNotice);  // once, for the first miss only
  }
  {
    // A port that cannot be connected to is no client yet, password or not.
    ScriptedDiscovery s;
    // The first three ports are refused in different ways: no digits, nothing left after the zeros
    // are dropped, and one above the limit. The password beside them does not help, as FindClient
    // skips such a line before it looks for one.
    s.Then(std::string("--app-port=x --remoting-auth-token=t"));
    s.Then(std::string("--app-port=0 --remoting-auth-token=t"));
    s.Then(std::string("--app-port=65536 --remoting-auth-token=t"));
    s.Then(std::string("--app-port=65535 --remoting-auth-token=t"));
    Result<ClientInfo> r = s.discovery().waitForPortAndToken(opsys::Mac());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->port, "65535");
    EXPECT_EQ(r->authToken, "t");
    EXPECT_EQ(s.sleeps(), (std::vector<int>{10, 10, 10}));
  }
  {
    // A listing failure ends the wait at once, without a pause.
    ScriptedDiscovery s;
    s.Then(std::string(""));
    s.Then(Error("Unable to get current mac processes: exit status 1"));
    Result<ClientInfo> r = s.discovery().waitForPortAndToken(opsys::Mac());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "Unable to get current mac processes: exit status 1");
    EXPECT_EQ(s.sleeps(), (std::vector<int>{10}));
  }
}

// Both values come from one command line: the first that holds a usable port
// and the password argument.
TEST(DiscoveryTest, PortAndPasswordFromOneCommandLine) {
  struct Case {
    const char* what;
    std::string listing;
    const char* port;
    const char* token;
    const char* printed;
    const char* logged;
  };
  // In the first row the port 1111 has no password, but the search goes on and takes 2222 and its
  // password from the next line. Port "0080" comes out as "80". With the values on different lines
  // the first is skipped for want of a port and the second for want of a password; a usable port
  // was seen, so the miss is logged and not announced.
  const Case cases[] = {
      {"a line with only a port comes first",
       "LeagueClientUx --app-port=1111\nLeagueClientUx --app-port=2222 "
       "--remoting-auth-token=real\n",
       "2222", "real", "", ""},
      {"a line with only a password comes first",
       "LeagueClientUx --remoting-auth-token=other\nLeagueClientUx --app-port=3333 "
       "--remoting-auth-token=mine\n",
       "3333", "mine", "", ""},
      {"a port without digits is skipped, never port 443",
       "LeagueClientUx --app-port= --remoting-auth-token=a\nLeagueClientUx --app-port=4444 "
       "--remoting-auth-token=b\n",
       "4444", "b", "", ""},
      {"zero and too large ports are skipped",
       "x --app-port=0 --remoting-auth-token=a\nx --app-port=99999999999999999999 "
       "--remoting-auth-token=b\nx --app-port=0080 --remoting-auth-token=c\n",
       "80", "c", "", ""},
      {"lines that end in CR LF",
       "CommandLine\r\n\"C:/LeagueClientUx.exe\" \"--app-port=5\" "
       "\"--remoting-auth-token=t\"\r\n",
       "5", "t", "", ""},
      {"the two values on different lines pair with nothing",
       "LeagueClientUxRender --remoting-auth-token=x\nLeagueClientUx --app-port=7\n", "", "", "",
       kAuthLog},
      {"only unusable ports: no client yet", "x --app-port= --remoting-auth-token=a\n", "", "",
       kNotice, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ScriptedDiscovery s;
    s.Then(c.listing);
    Result<ClientInfo> r = s.discovery().getClientInfo(opsys::Linux());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->authToken, c.token);
    EXPECT_EQ(s.TakePrinted(), c.printed);
    const std::string logged = log.Take();
    if (*c.logged == '\0') {
      EXPECT_EQ(logged, "");
    } else {
      EXPECT_THAT(logged, EndsWith(std::string(" ") + c.logged));
    }
  }
}

// Several clients in the listing (a crashed client's process left behind,
// listed first): the first is taken unless it does not answer, the last
// without asking, and a single one costs no question.
TEST(DiscoveryTest, AClientThatDoesNotAnswerIsPassedOver) {
  auto Line = [](int port) {
    return "LeagueClientUx --app-port=" + std::to_string(port) + " --remoting-auth-token=pw" +
           std::to_string(port) + "\n";
  };
  struct Case {
    const char* what;
    std::string listing;
    std::vector<std::string> answering;  // the ports that answer
    const char* port;                    // the one taken
    std::vector<std::string> asked;      // the ports asked, in order
  };
  const Case cases[] = {
      {"one client is never asked", Line(1111), {}, "1111", {}},
      {"the first answers", Line(1111) + Line(2222), {"1111", "2222"}, "1111", {"1111"}},
      {"the first does not: the next",
       Line(1111) + Line(2222) + Line(3333),
       {"2222"},
       "2222",
       {"1111", "2222"}},
      {"none answers: the last, unasked",
       Line(1111) + Line(2222) + Line(3333),
       {},
       "3333",
       {"1111", "2222"}},
      {"the same client twice is asked nothing", Line(1111) + Line(1111), {}, "1111", {}},
      {"lines without a client in between",
       Line(1111) + "LeagueClientUxRender --type=renderer\n" + Line(2222),
       {"2222"},
       "2222",
       {"1111"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    ScriptedDiscovery s;
    s.Then(c.listing);
    std::vector<std::string> asked;
    const AnswerCheck answers = [&](const ClientInfo& info) {
      EXPECT_EQ(info.authToken, "pw" + info.port);  // each port with its own password
      asked.push_back(info.port);
      return std::find(c.answering.begin(), c.answering.end(), info.port) != c.answering.end();
    };
    Result<ClientInfo> r = s.discovery().waitForPortAndToken(opsys::Linux(), answers);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->authToken, std::string("pw") + c.port);
    EXPECT_EQ(asked, c.asked);
    EXPECT_THAT(s.sleeps(), ::testing::IsEmpty());
    const std::vector<std::string> messages = log.Messages();
    size_t passed_over = 0;
    for (const std::string& message : messages) {
      passed_over += message.find("does not answer; trying the next client process found") !=
                     std::string::npos;
      EXPECT_THAT(message, Not(HasSubstr("pw")));
    }
    size_t silent = 0;  // asked and did not answer: each passed over with a line
    for (const std::string& port : c.asked) {
      silent += std::find(c.answering.begin(), c.answering.end(), port) == c.answering.end();
    }
    EXPECT_EQ(passed_over, silent);
  }
}

// On Linux only the current user's processes count: a fake client of another
// local user, listed first, is passed over.
TEST(DiscoveryTest, LinuxListsOnlyTheUsersOwnProcesses) {
  using namespace std::string_literals;
  testutil::TempDir proc;
  // Arguments are separated by NUL bytes, as in /proc. The s suffix keeps them in the string, and
  // process 100 has both values, so 1111 would win if its owner were not checked.
  proc.Write("100/cmdline", "LeagueClientUx\0--app-port=1111\0--remoting-auth-token=theirs\0"s);
  proc.Write("100/status", "Name:\tfake\nUid:\t1001\t1001\t1001\t1001\n");
  proc.Write("200/cmdline", "LeagueClientUx\0--app-port=2222\0--remoting-auth-token=mine\0"s);
  proc.Write("200/status", "Name:\tLeagueClientUx\nUid:\t1000\t1000\t1000\t1000\n");
  Discovery::Deps deps;
  // The real listing function, with the temporary directory for /proc and a fixed user id, so the
  // result does not depend on who runs the test. Only process 200 has the Uid 1000.
  deps.linux = [&] {
    return platform::ListProcessCommandLines("LeagueClientUx", proc.path(), 1000);
  };
  deps.print = [](std::string_view) {};
  Discovery d(std::move(deps));
  Result<ClientInfo> r = d.getClientInfo(opsys::Linux());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->port, "2222");
  EXPECT_EQ(r->authToken, "mine");
}

// The real listings, run against fake programs placed on PATH.
class ListingProgramsTest : public ::testing::Test {
 protected:
  // PATH becomes the temporary directory alone, so no real bash is found. dir_ must be declared
  // before path_, whose constructor uses its path.
  ListingProgramsTest() : path_("PATH", dir_.path().c_str()) {}

  // A fake that prints its arguments, each followed by "|", after `prefix`.
  void FakeEcho(const std::string& name, const std::string& prefix = "") {
    // The "|" shows where one argument ends, so a text with spaces can be told from several
    // arguments. The loop and printf are built into the shell and need no PATH.
    dir_.WriteScript(name,
                     "printf '%s' '" + prefix + "'; for a in \"$@\"; do printf '%s|' \"$a\"; done");
  }

  testutil::TempDir dir_;
  testutil::ScopedEnv path_;
};

TEST_F(ListingProgramsTest, MacAsksBash) {
  FakeEcho("bash");
  Result<std::string> r = getProcessesMac();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, "-c|ps -A | grep LeagueClientUx|");

  dir_.WriteScript("bash", "exit 1");
  r = getProcessesMac();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Unable to get current mac processes: exit status 1");

  // Without the fake there is no bash on PATH, so now the start fails and not the program.
  std::filesystem::remove(dir_.path() + "/bash");
  r = getProcessesMac();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "Unable to get current mac processes: exec: \"bash\": executable file not found in "
            "$PATH");
}

// A listing program that hangs fails the probe at its time limit; discovery
// goes on with the next probe.
TEST_F(ListingProgramsTest, HungListingProgramFailsTheProbe) {
  constexpr std::chrono::milliseconds kLimit(200);
  // sleep needs its full path, since PATH leads only to the temporary directory. exec puts it in
  // the script's place, so the process that hangs is the one that was started.
  dir_.WriteScript("bash", "exec /bin/sleep 1000");
  Result<std::string> r = getProcessesMac(kLimit);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "Unable to get current mac processes: bash timed out after 200 ms");

  Discovery::Deps deps;
  deps.mac = [&] { return getProcessesMac(kLimit); };
  deps.print = [](std::string_view) {};
  Discovery d(std::move(deps));
  // The time limit ends this wait with an error. The same Discovery is used again below and finds
  // port 9 once the fake answers, so a failed probe leaves nothing behind that stops a later one.
  Result<ClientInfo> info = d.waitForPortAndToken(opsys::Mac());
  ASSERT_FALSE(info.has_value());
  dir_.WriteScript("bash", "echo 'LeagueClientUx --app-port=9 --remoting-auth-token=t'");
  info = d.waitForPortAndToken(opsys::Mac());
  ASSERT_TRUE(info.has_value()) << info.error().message();
  EXPECT_EQ(info->port, "9");
}

// The Windows probe exists only in the Windows build.
TEST(DiscoveryTest, WindowsProbeFailsElsewhere) {
  Result<Sighting> r = getProcessesWindows();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Unable to get current windows processes: not a Windows build");
}

TEST(FindInstallDirectoryTest, ValueUpToTheNextArgument) {
  struct Case {
    const char* line;
    const char* directory;  // nullptr: none
  };
  // Spaces belong to the value; only " --", or the same with a quote before the hyphens, ends it,
  // so "League of Legends.app" stays whole. The quotes may enclose the argument or just its value,
  // and both go. In "/opt/lol \r" the space and the '\r' are trimmed. With " --app-port=1" right
  // after the "=" the value is empty, which counts as not named.
  const Case cases[] = {
      {"LeagueClientUx --app-port=1 --install-directory=/Applications/League of "
       "Legends.app/Contents/LoL --app-pid=5",
       "/Applications/League of Legends.app/Contents/LoL"},
      {"x --install-directory=C:\\Riot Games\\League of Legends",
       "C:\\Riot Games\\League of Legends"},
      {"x \"--install-directory=C:/Riot Games/LoL\" \"--app-port=1\"", "C:/Riot Games/LoL"},
      {"x --install-directory=\"/opt/lol\" --app-port=1", "/opt/lol"},
      {"x --install-directory=/opt/lol \r", "/opt/lol"},
      {"x --install-directory= --app-port=1", nullptr},
      {"x --app-port=1", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string directory = "unset";
    EXPECT_EQ(FindInstallDirectory(c.line, &directory), c.directory != nullptr);
    if (c.directory != nullptr) {
      EXPECT_EQ(directory, c.directory);
    }
  }
}

// Lockfiles by path, and the ids of the running processes.
class FakeLockfiles : public LockfileSource {
 public:
  Result<std::string> ReadLockfile(const std::string& path) override {
    read.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return Errorf("open %s: No such file or directory", path);
    return it->second;
  }
  // Makes 7000 the one running process, so a lockfile that names 6999 is stale.
  bool IsRunning(uint32_t pid) override { return pid == 7000; }

  std::map<std::string, std::string> files;
  std::vector<std::string> read;
};

// On macOS and Linux a command line with a port but no password takes both
// from the lockfile in its install directory, when there is a good one.
TEST(DiscoveryTest, LockfileStandsInForAMissingPassword) {
  // The folder has spaces in its name, and kPath is that folder with "/lockfile" added, so a value
  // cut at a space would not find the file.
  constexpr char kLine[] =
      "LeagueClientUx --app-port=1111 --install-directory=/Applications/League of "
      "Legends.app/Contents/LoL --app-pid=3\n";
  constexpr char kPath[] = "/Applications/League of Legends.app/Contents/LoL/lockfile";
  struct Case {
    const char* what;
    std::string listing;
    const char* lockfile;  // nullptr: none
    const char* port;
    const char* token;
    bool flag_after;
    // In the order of logging: why the lockfile was not used, then the authMatch line.
    std::vector<std::string> logged;  // ends of the log lines
  };
  // Line and lockfile give different ports, 1111 and 2222 in the first row, so the result shows
  // which one was used. The last three rows have a good lockfile at hand that must not be used:
  // the line has its own password, names no directory, or has no usable port. Only the last sets
  // the notice flag, since the others hold a usable port.
  const Case cases[] = {
      {"a good lockfile",
       kLine,
       "LeagueClient:7000:2222:pw_from_file:https\n",
       "2222",
       "pw_from_file",
       false,
       {}},
      {"a stale lockfile",
       kLine,
       "LeagueClient:6999:2222:pw_from_file:https",
       "",
       "",
       false,
       {std::string("lockfile ") + kPath + " not used: the process 6999 it names is not running",
        "League of Legends client must be running (authMatch)"}},
      {"no lockfile",
       kLine,
       nullptr,
       "",
       "",
       false,
       {std::string("not used: cannot read it: open ") + kPath + ": No such file or directory",
        "League of Legends client must be running (authMatch)"}},
      {"a password on the line wins",
       "x --app-port=1 --remoting-auth-token=t --install-directory=/a\n",
       "LeagueClient:7000:2222:pw_from_file:https",
       "1",
       "t",
       false,
       {}},
      {"no install directory",
       "x --app-port=1\n",
       "LeagueClient:7000:2222:pw_from_file:https",
       "",
       "",
       false,
       {"League of Legends client must be running (authMatch)"}},
      {"no port: no lockfile either",
       "x --install-directory=/Applications/League of "
       "Legends.app/Contents/LoL\n",
       "LeagueClient:7000:2222:pw_from_file:https",
       "",
       "",
       true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    FakeLockfiles lockfiles;
    if (c.lockfile != nullptr) lockfiles.files[kPath] = c.lockfile;
    Discovery::Deps deps;
    deps.mac = [&] { return Result<std::string>(c.listing); };
    deps.lockfiles = &lockfiles;
    deps.print = [](std::string_view) {};
    Discovery d(std::move(deps));
    Result<ClientInfo> r = d.getClientInfo(opsys::Mac());
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->authToken, c.token);
    EXPECT_EQ(d.clientErrorDisplayed(), c.flag_after);
    const std::vector<std::string> messages = log.Messages();
    // Ends the test on a wrong count, since the loop uses the index of one list for the other.
    ASSERT_EQ(messages.size(), c.logged.size());
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_THAT(messages[i], EndsWith(c.logged[i]));
      EXPECT_THAT(messages[i], Not(HasSubstr("pw_from_file")));
    }
  }
}

}  // namespace
}  // namespace orvik::discovery
