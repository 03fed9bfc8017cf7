#include "platform/proc_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testutil/temp_dir.h"

extern char** environ;

namespace orvik::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(ProcListingTest, SelectsJoinsAndSkipsVanished) {
  testutil::TempDir proc;
  using namespace std::string_literals;
  proc.Write("812/cmdline", "C:\\Riot\\LeagueClientUx.exe\0--app-port=5\0\0--x=a b\0"s);
  proc.Write("7/cmdline", "LeagueClientUxRender\0--type=gpu\0"s);
  proc.Write("100/cmdline", "bash\0-c\0sleep 1\0"s);
  proc.Write("55/cmdline", "rewritten LeagueClientUx title"s);  // no NULs at all
  proc.Write("9/cmdline", ""s);                                 // kernel thread
  proc.Write("self/cmdline", "LeagueClientUx self\0"s);         // not a process id
  proc.Write("33/status", "gone\n");                            // vanished: no cmdline any more

  Result<std::string> r = ListProcessCommandLines("LeagueClientUx", proc.path());
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r,
            "LeagueClientUxRender --type=gpu\n"
            "rewritten LeagueClientUx title\n"
            "C:\\Riot\\LeagueClientUx.exe --app-port=5  --x=a b\n");
}

TEST(ProcListingTest, EmptyWhenNoneMatchAndErrorWhenRootUnreadable) {
  testutil::TempDir proc;
  proc.Write("1/cmdline", std::string("init\0", 5));
  Result<std::string> r = ListProcessCommandLines("LeagueClientUx", proc.path());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "");

  Result<std::string> missing = ListProcessCommandLines("x", proc.path() + "/nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().message(), StartsWith("open " + proc.path() + "/nope: "));
}

// With a user id, only that user's processes are listed; one whose status
// cannot be read is skipped.
TEST(ProcListingTest, OnlyProcessesOfTheGivenUser) {
  testutil::TempDir proc;
  using namespace std::string_literals;
  proc.Write("10/cmdline", "LeagueClientUx\0--app-port=1\0"s);
  proc.Write("10/status", "Name:\tx\nUid:\t1001\t1000\t1000\t1000\nGid:\t1\n");
  proc.Write("20/cmdline", "LeagueClientUx\0--app-port=2\0"s);
  proc.Write("20/status", "Name:\tx\nUid:\t1000\t0\t0\t0\n");
  proc.Write("30/cmdline", "LeagueClientUx\0--app-port=3\0"s);  // no status: gone
  Result<std::string> r = ListProcessCommandLines("LeagueClientUx", proc.path(), 1000);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, "LeagueClientUx --app-port=2\n");

  r = ListProcessCommandLines("LeagueClientUx", proc.path());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r,
            "LeagueClientUx --app-port=1\nLeagueClientUx --app-port=2\n"
            "LeagueClientUx --app-port=3\n");
}

#if defined(__linux__)
// A real process carrying the client's arguments is listed from /proc.
TEST(ProcListingTest, FindsLiveChild) {
  int stdin_pipe[2], stdout_pipe[2];
  ASSERT_EQ(pipe(stdin_pipe), 0);
  ASSERT_EQ(pipe(stdout_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdin_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, stdout_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, stdin_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, stdout_pipe[0]);
  // Appended rather than concatenated: GCC 12 -O3 warns falsely (-Wrestrict) on
  // a literal + std::to_string.
  std::string token = "x";
  token += std::to_string(getpid());
  const std::string auth = "--remoting-auth-token=" + token;
  // The shell says when it runs (its command line is complete only once exec
  // has finished), then waits until we close its standard input.
  const char* argv[] = {"/bin/sh",        "-c",           "echo up; read line",
                        "LeagueClientUx", "--app-port=1", auth.c_str(),
                        nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(stdin_pipe[0]);
  close(stdout_pipe[1]);
  char up[3] = {};
  EXPECT_EQ(read(stdout_pipe[0], up, sizeof up), 3);
  close(stdout_pipe[0]);

  Result<std::string> r = ListProcessCommandLines("LeagueClientUx", "/proc", CurrentUserId());

  close(stdin_pipe[1]);
  int status = 0;
  waitpid(pid, &status, 0);

  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_THAT(
      *r, HasSubstr("/bin/sh -c echo up; read line LeagueClientUx --app-port=1 " + auth + "\n"));
}
#endif

}  // namespace
}  // namespace orvik::platform
