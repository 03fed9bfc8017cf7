#include "tests/e2e/process.h"

#include <signal.h>

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::unique_ptr<Process> Shell(const std::string& script, Environment env = InheritedPath(),
                               const std::string& working_dir = "") {
  std::string error;
  auto process =
      Process::Start({{"/bin/sh", "-c", script}, std::move(env), working_dir, {}}, &error);
  EXPECT_TRUE(process) << error;
  return process;
}

TEST(ProcessTest, ConversationOverStdinStdoutAndStderr) {
  // Answers each line on stdout, reports on stderr, ends with a last line
  // that has no line end.
  auto p = Shell(
      "while read line; do echo \"got $line\"; echo \"err $line\" >&2; done;"
      " printf 'bye'; exit 3");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WriteLine("one"));
  ASSERT_EQ(p->WaitForLine(Stream::kStdout, "^got", 10s), "got one");
  ASSERT_TRUE(p->WriteLine("two"));
  // The cursor has moved past "got one": the next match is the new line.
  ASSERT_EQ(p->WaitForLine(Stream::kStdout, "^got", 10s), "got two");
  ASSERT_EQ(p->WaitForLine(Stream::kStderr, "two$", 10s), "err two");
  p->CloseStdin();
  EXPECT_EQ(p->Wait(10s), ExitStatus::Code(3));
  EXPECT_THAT(p->Lines(Stream::kStdout), ElementsAre("got one", "got two", "bye"));
  EXPECT_THAT(p->Lines(Stream::kStderr), ElementsAre("err one", "err two"));
  EXPECT_THAT(p->Tail(), HasSubstr("err two"));
}

TEST(ProcessTest, WaitingEndsAtTheTimeOutOrAtTheEndOfTheStream) {
  auto silent = Shell("exec sleep 60");
  ASSERT_TRUE(silent);
  EXPECT_EQ(silent->WaitForLine(Stream::kStdout, ".", 50ms), std::nullopt);
  EXPECT_EQ(silent->Wait(50ms), std::nullopt) << "still running";

  // A stream that ends without the line does not hold the caller for the
  // whole time-out (which here would outlast the test's own).
  auto quick = Shell("echo only");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->WaitForLine(Stream::kStdout, "never", 1000s), std::nullopt);
  EXPECT_EQ(quick->Wait(10s), ExitStatus::Code(0));
}

TEST(ProcessTest, SignalsAndExitStatus) {
  auto p = Shell("echo started; exec sleep 60");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitForLine(Stream::kStdout, "started", 10s));
  ASSERT_TRUE(p->Signal(SIGTERM));
  std::optional<ExitStatus> status = p->Wait(10s);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signal, SIGTERM);
  EXPECT_THAT(status->ToString(), HasSubstr("signal 15"));
  EXPECT_FALSE(p->Signal(SIGTERM)) << "already reaped";
}

TEST(ProcessTest, EnvironmentAndWorkingDirectoryAreExactlyTheGivenOnes) {
  testutil::TempDir dir;
  Environment env = InheritedPath();
  env["ORVIK_E2E_PROBE"] = "a b=c";
  auto p = Shell("env | sort; pwd", env, dir.path());
  ASSERT_TRUE(p);
  ASSERT_EQ(p->Wait(10s), ExitStatus::Code(0));
  std::vector<std::string> lines = p->Lines(Stream::kStdout);
  EXPECT_THAT(lines, ::testing::Contains("ORVIK_E2E_PROBE=a b=c"));
  EXPECT_THAT(lines, ::testing::Contains("PATH=" + env["PATH"]));
  EXPECT_THAT(lines, ::testing::Not(::testing::Contains(::testing::StartsWith("HOME="))));
  EXPECT_EQ(lines.back(), dir.path());
}

TEST(ProcessTest, ProgramThatCannotStart) {
  std::string error;
  EXPECT_FALSE(Process::Start({{"/nonexistent/program"}, InheritedPath(), "", {}}, &error));
  EXPECT_THAT(error, HasSubstr("cannot run /nonexistent/program"));
}

TEST(ProcessTest, DestructorEndsARunningChild) {
  pid_t pid;
  {
    auto p = Shell("exec sleep 60");
    ASSERT_TRUE(p);
    pid = p->pid();
  }
  EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " was reaped";
}

// A full standard output: the child's first write to it blocks, and what it
// writes on standard error still arrives.
TEST(ProcessTest, FullStandardOutputBlocksTheWriter) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", "echo before >&2; echo blocked; echo after >&2"};
  options.env = InheritedPath();
  options.stdout_full = true;
  std::string error;
  auto p = Process::Start(options, &error);
  ASSERT_TRUE(p) << error;
  ASSERT_TRUE(p->WaitForLine(Stream::kStderr, "^before$", 10s)) << p->Tail();
  // The kernel names where the child waits.
  const std::string wchan = "/proc/" + std::to_string(p->pid()) + "/wchan";
  bool blocked = false;
  for (int i = 0; i < 1000 && !blocked; ++i) {
    blocked = testutil::ReadFile(wchan).find("pipe_write") != std::string::npos;
    if (!blocked) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(blocked) << testutil::ReadFile(wchan);
  EXPECT_THAT(p->Lines(Stream::kStdout), ::testing::IsEmpty());
  EXPECT_THAT(p->Lines(Stream::kStderr), ElementsAre("before"));
}

// Runs `script` with "s3cret" as the text it must not write, and destroys
// the process.
void RunWithSecret(const std::string& script) {
  std::string error;
  ProcessOptions options{{"/bin/sh", "-c", script}, InheritedPath(), "", [] {
                           return std::vector<std::string>{"", "s3cret"};
                         }};
  auto p = Process::Start(options, &error);
  ASSERT_TRUE(p) << error;
  ASSERT_TRUE(p->Wait(10s));
}

TEST(ProcessTest, OutputHoldingASecretIsAFailure) {
  // The message names the stream and hides the secret itself.
  EXPECT_NONFATAL_FAILURE(RunWithSecret("echo 'token s3cret and s3cret'"),
                          "wrote a secret on stdout: token <secret> and <secret>");
  EXPECT_NONFATAL_FAILURE(RunWithSecret("echo ok; printf 'last s3cret' >&2"),
                          "wrote a secret on stderr: last <secret>");
  // An empty secret matches nothing; output without the secret passes.
  RunWithSecret("echo 'token s3cre'; echo s3cre >&2");
}

TEST(SecretFormsTest, ThePasswordAndItsBase64Forms) {
  EXPECT_THAT(SecretForms("abc"), ::testing::ElementsAre("abc", "YWJj", "cmlvdDphYmM="));
  EXPECT_THAT(SecretForms("s3cretX"),
              ::testing::ElementsAre("s3cretX", "czNjcmV0WA==", "cmlvdDpzM2NyZXRY"));
  // A run that writes the Authorization header's value is caught.
  std::string error;
  ProcessOptions options{
      {"/bin/sh", "-c", "echo 'Authorization: Basic cmlvdDpzM2NyZXRY'"}, InheritedPath(), "", [] {
        return SecretForms("s3cretX");
      }};
  EXPECT_NONFATAL_FAILURE(
      {
        auto p = Process::Start(options, &error);
        ASSERT_TRUE(p) << error;
        ASSERT_TRUE(p->Wait(10s));
      },
      "wrote a secret on stdout: Authorization: Basic <secret>");
}

}  // namespace
}  // namespace orvik::e2e
