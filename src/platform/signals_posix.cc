#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>

namespace orvik::platform {
namespace {

sigset_t SigpipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

bool SigpipePending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

void IgnoreSigpipe() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

ScopedSigpipeBlock::ScopedSigpipeBlock() {
  const int saved_errno = errno;
  was_pending_ = SigpipePending();
  const sigset_t set = SigpipeSet();
  sigset_t old;
  sigemptyset(&old);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  was_blocked_ = sigismember(&old, SIGPIPE) == 1;
  errno = saved_errno;
}

ScopedSigpipeBlock::~ScopedSigpipeBlock() {
  const int saved_errno = errno;
  const sigset_t set = SigpipeSet();
  // A SIGPIPE that became pending while blocked was raised by a write of this
  // thread: take it off the queue before unblocking, or it would be delivered.
  if (!was_pending_ && SigpipePending()) {
    int sig = 0;
    sigwait(&set, &sig);
  }
  if (!was_blocked_) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  errno = saved_errno;
}

}  // namespace orvik::platform
