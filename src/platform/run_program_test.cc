/*
 * Runs small shell scripts through RunProgram and checks the output, the error text and the
 * started flag it gives back. The fixture puts a scratch directory at the front of PATH, so that
 * scripts written there are found by bare name like installed programs. One test is a table of
 * normal and failing outcomes; the Linux-only tests cover the time limit and the SIGPIPE
 * disposition, and rely on /proc.
 */
#include "platform/run_program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "testutil/scoped_env.h"
#include "testutil/temp_dir.h"

namespace orvik::platform {
namespace {

using ::testing::HasSubstr;

class RunProgramTest : public ::testing::Test {
 protected:
  // dir_ must stay declared before path_: members are built in declaration order, and path_ is
  // made from dir_.path().
  RunProgramTest() : path_("PATH", (dir_.path() + ":/usr/bin:/bin").c_str()) {}

  testutil::TempDir dir_;
  testutil::ScopedEnv path_;
};

TEST_F(RunProgramTest, OutcomesByProgram) {
  // The brackets show where each argument begins and ends, so an empty or split one is visible.
  // The expected output has no "noise", so standard error must stay out of the result.
  dir_.WriteScript("orvik-args", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo noise >&2)");
  // Expecting "eof" checks that the program finds its standard input at its end instead of waiting
  // for the test's own.
  dir_.WriteScript("orvik-stdin", "if read line; then echo got; else echo eof; fi");
  dir_.WriteScript("orvik-exit3", "echo partial; exit 3");
  dir_.WriteScript("orvik-killed", "kill -9 $$");
  // A million bytes is more than a pipe normally holds, so this passes only if the output is read
  // while the program still runs.
  dir_.WriteScript("orvik-big", "head -c 1000000 /dev/zero | tr '\\0' x");
  dir_.Write("orvik-not-executable", "#!/bin/sh\necho hi\n");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool ok;
    std::string output_or_error;
    bool started;
  };
  const Case cases[] = {
      {"orvik-args",
       {"PROCESS", "WHERE", "name='LeagueClientUx.exe'", "a b", "", "$HOME|x"},
       true,
       "[PROCESS][WHERE][name='LeagueClientUx.exe'][a b][][$HOME|x]",
       true},
      {"orvik-stdin", {}, true, "eof\n", true},
      {"orvik-exit3", {}, false, "exit status 3", true},
      {"orvik-killed", {}, false, "signal: killed", true},
      {"orvik-big", {}, true, std::string(1000000, 'x'), true},
      {"orvik-no-such-program",
       {},
       false,
       "exec: \"orvik-no-such-program\": executable file not found in $PATH",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // check.
    bool started = !c.started;
    Result<std::string> r = RunProgram(c.name, c.args, &started);
    EXPECT_EQ(started, c.started);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.output_or_error);
    } else {
      EXPECT_EQ(r.error().message(), c.output_or_error);
    }
  }

  bool started = true;
  Result<std::string> r = RunProgram("orvik-not-executable", {}, &started);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(started);
  EXPECT_THAT(r.error().message(), HasSubstr("orvik-not-executable"));
}

#if defined(__linux__)
// Whether process `pid` has gone (or is only a zombie waiting to be reaped).
bool Gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  // No readable stat entry means that the process no longer exists.
  if (!std::getline(stat, line)) return true;
  // The state letter follows the parenthesised program name, which may contain ')' itself, hence
  // the search from the end. In "42 (a) b) Z" the last ')' is at index 8, so the state is at 10.
  const size_t state = line.rfind(')') + 2;
  return state < line.size() && line[state] == 'Z';
}

// A program that hangs is ended at the time limit, with what it started, and
// the call fails saying so; one that closed its output and hangs as well.
TEST_F(RunProgramTest, HungProgramEndsAtTheTimeLimit) {
  const std::string pid_file = dir_.path() + "/sleeper.pid";
  // The shell notes the pid of its background sleep and then waits, so both processes are alive
  // when the limit strikes.
  dir_.WriteScript("orvik-hang", "echo partial; sleep 1000 & echo $! > " + pid_file + "; wait");
  // Closing standard output gives the reader its end of output at once, so here the limit has to
  // cover the wait for the exit too.
  dir_.WriteScript("orvik-hang-closed", "exec >&- ; sleep 1000");
  dir_.WriteScript("orvik-quick", "sleep 0.05; echo done");
  for (const char* name : {"orvik-hang", "orvik-hang-closed"}) {
    SCOPED_TRACE(name);
    bool started = false;
    const auto begin = std::chrono::steady_clock::now();
    // Long enough for the shell to start its child and note its pid on a
    // loaded machine.
    Result<std::string> r = RunProgram(name, {}, &started, std::chrono::milliseconds(1500));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    EXPECT_TRUE(started);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), std::string(name) + " timed out after 1500 ms");
  }
  std::string sleeper;
  std::ifstream(pid_file) >> sleeper;
  ASSERT_FALSE(sleeper.empty());
  bool gone = false;
  // The killed child may take a moment to disappear, so poll for up to 200 * 10 ms = 2 s.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = Gone(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the program's own child was left running";

  // Passes no started flag, and checks that a program ending within its limit succeeds.
  Result<std::string> quick = RunProgram("orvik-quick", {}, nullptr, std::chrono::seconds(20));
  ASSERT_TRUE(quick.has_value()) << quick.error().message();
  EXPECT_EQ(*quick, "done\n");
  EXPECT_EQ(TimedOutMessage("wmic", kProgramTimeLimit), "wmic timed out after 30 s");
}
#endif

#if defined(__linux__)
// The program runs with SIGPIPE at its default action even when this process
// ignores it, so pipelines inside it end the usual way.
TEST_F(RunProgramTest, ChildGetsDefaultSigpipe) {
  struct sigaction old = {};
  sigaction(SIGPIPE, nullptr, &old);
  IgnoreSigpipe();
  dir_.WriteScript("orvik-sigign", "sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status");
  Result<std::string> r = RunProgram("orvik-sigign", {});
  // Restored before the assertions, since a failing ASSERT returns at once and would leave SIGPIPE
  // ignored for later tests.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const unsigned long long ignored = std::strtoull(r->c_str(), nullptr, 16);
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1; SIGPIPE is 13 on Linux, so its
  // bit is 0x1000.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << *r;
}
#endif

}  // namespace
}  // namespace orvik::platform
