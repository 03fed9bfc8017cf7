#include "discovery/lockfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "testutil/temp_dir.h"

namespace orvik::discovery {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Lockfiles by path, and the ids of the running processes.
class FakeLockfiles : public LockfileSource {
 public:
  Result<std::string> ReadLockfile(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return Errorf("open %s: no such file", path);
    return it->second;
  }
  bool IsRunning(uint32_t pid) override { return running.count(pid) > 0; }

  std::map<std::string, std::string> files;
  std::set<uint32_t> running;
};

TEST(LockfileTest, Checks) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // nullptr: accepted
    const char* port;
    const char* password;
  };
  const Case cases[] = {
      {"good", "LeagueClient:11616:50236:Y_L2o7ZRXvBekSDA6c8PEg:https", nullptr, "50236",
       "Y_L2o7ZRXvBekSDA6c8PEg"},
      {"LF at the end", "LeagueClient:11616:50236:pw:https\n", nullptr, "50236", "pw"},
      {"CR LF at the end", "LeagueClient:11616:50236:pw:https\r\n", nullptr, "50236", "pw"},
      {"leading zeros", "LeagueClient:011616:050236:pw:https", nullptr, "50236", "pw"},
      {"four fields", "LeagueClient:11616:50236:https", "it has 4 fields, not 5", "", ""},
      {"six fields", "LeagueClient:11616:50236:pw:https:x", "it has 6 fields, not 5", "", ""},
      {"empty", "", "it has 1 fields, not 5", "", ""},
      {"a second line", "LeagueClient:1:2:pw:https\nLeagueClient:1:2:pw:https",
       "it has 9 fields, not 5", "", ""},
      {"two line ends", "LeagueClient:1:2:pw:https\n\n", "its protocol is not https", "", ""},
      {"a port that is not a number", "LeagueClient:11616:5x236:pw:https",
       "its port is not a number from 1 to 65535", "", ""},
      {"an empty port", "LeagueClient:11616::pw:https", "its port is not a number from 1 to 65535",
       "", ""},
      {"port 0", "LeagueClient:11616:0:pw:https", "its port is not a number from 1 to 65535", "",
       ""},
      {"a port above 65535", "LeagueClient:11616:65536:pw:https",
       "its port is not a number from 1 to 65535", "", ""},
      {"an empty password", "LeagueClient:11616:50236::https", "its password is empty", "", ""},
      {"http", "LeagueClient:11616:50236:pw:http", "its protocol is not https", "", ""},
      {"HTTPS", "LeagueClient:11616:50236:pw:HTTPS", "its protocol is not https", "", ""},
      {"a pid that is not a number", "LeagueClient:-1:50236:pw:https",
       "its process id is not a number from 1 to 4294967295", "", ""},
      {"pid 0", "LeagueClient:0:50236:pw:https",
       "its process id is not a number from 1 to 4294967295", "", ""},
      {"a pid too large", "LeagueClient:4294967296:50236:pw:https",
       "its process id is not a number from 1 to 4294967295", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Lockfile> r = ParseLockfile(c.text);
    if (c.error != nullptr) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->port, c.port);
      EXPECT_EQ(r->password, c.password);
    }
  }
}

// The message of a rejected lockfile never shows a field, even one that
// holds the password because the fields are out of place.
TEST(LockfileTest, ErrorsNeverShowAField) {
  for (const char* text : {"LeagueClient:1:SECRET:80:https", "LeagueClient:SECRET:80:pw:https",
                           "LeagueClient:1:80:pw:SECRET", "LeagueClient:1:80:SECRET"}) {
    Result<Lockfile> r = ParseLockfile(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_THAT(r.error().message(), Not(HasSubstr("SECRET")));
  }
}

TEST(LockfileTest, ClientFromLockfileChecksTheProcess) {
  FakeLockfiles source;
  source.files["/lol/lockfile"] = "LeagueClient:11616:50236:pw:https\r\n";
  Result<ClientInfo> r = ClientFromLockfile(source, "/lol/lockfile");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "the process 11616 it names is not running");

  source.running.insert(11616);
  r = ClientFromLockfile(source, "/lol/lockfile");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->port, "50236");
  EXPECT_EQ(r->authToken, "pw");

  r = ClientFromLockfile(source, "/other/lockfile");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "cannot read it: open /other/lockfile: no such file");

  source.files["/lol/lockfile"] = "LeagueClient:11616:50236:pw:http";
  r = ClientFromLockfile(source, "/lol/lockfile");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "its protocol is not https");
}

TEST(LockfileTest, PathJoinsWithTheDirectorysSeparator) {
  EXPECT_EQ(LockfilePath("C:\\Riot Games\\League of Legends"),
            "C:\\Riot Games\\League of Legends\\lockfile");
  EXPECT_EQ(LockfilePath("C:\\"), "C:\\lockfile");
  EXPECT_EQ(LockfilePath("/Applications/League of Legends.app/Contents/LoL"),
            "/Applications/League of Legends.app/Contents/LoL/lockfile");
  EXPECT_EQ(LockfilePath("/"), "/lockfile");
  EXPECT_EQ(LockfilePath("C:/Riot Games\\LoL"), "C:/Riot Games\\LoL/lockfile");
}

TEST(SystemLockfileSourceTest, ReadsFilesAndKnowsRunningProcesses) {
  LockfileSource& source = SystemLockfileSource();
  testutil::TempDir dir;
  dir.Write("lockfile", "LeagueClient:1:2:pw:https");
  Result<std::string> text = source.ReadLockfile(dir.path() + "/lockfile");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, "LeagueClient:1:2:pw:https");
  Result<std::string> missing = source.ReadLockfile(dir.path() + "/none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), StartsWith("open " + dir.path() + "/none: "));

  EXPECT_TRUE(source.IsRunning(static_cast<uint32_t>(getpid())));
  EXPECT_TRUE(source.IsRunning(1));  // init: another user's, still running
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(source.IsRunning(static_cast<uint32_t>(child)));
  EXPECT_FALSE(source.IsRunning(0));
  EXPECT_FALSE(source.IsRunning(4294967295u));
}

}  // namespace
}  // namespace orvik::discovery
