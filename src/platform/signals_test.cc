#include "platform/signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvik::platform {
namespace {

bool SigpipeBlocked() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}

bool SigpipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

// With SIGPIPE at its default action (which would end this test binary), a
// write to a pipe nobody reads fails with EPIPE inside the guard, and nothing
// is left pending or blocked afterwards.
TEST(ScopedSigpipeBlockTest, WriteToClosedPipeDoesNotKill) {
  struct sigaction old = {};
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGPIPE, &dfl, &old);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  {
    ScopedSigpipeBlock guard;
    EXPECT_TRUE(SigpipeBlocked());
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_TRUE(SigpipePending());
    raise(SIGPIPE);  // a second one, as a retrying library would cause
  }
  close(fds[1]);
  EXPECT_FALSE(SigpipePending());
  EXPECT_FALSE(SigpipeBlocked());
  sigaction(SIGPIPE, &old, nullptr);
}

TEST(ScopedSigpipeBlockTest, KeepsACallersBlock) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  { ScopedSigpipeBlock guard; }
  EXPECT_TRUE(SigpipeBlocked());
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TEST(IgnoreSigpipeTest, SetsIgnore) {
  struct sigaction old = {};
  sigaction(SIGPIPE, nullptr, &old);
  IgnoreSigpipe();
  struct sigaction now = {};
  sigaction(SIGPIPE, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace orvik::platform
