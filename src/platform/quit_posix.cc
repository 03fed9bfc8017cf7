#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/quit.h"
#include "platform/quit_registry.h"

// The signal handler only writes a byte to a pipe (all it may do safely);
// a thread of its own reads the pipe and calls the quit function.
namespace orvik::platform {
namespace {

int g_pipe[2] = {-1, -1};  // set once, under InstallMutex()

std::mutex& InstallMutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed
  return *mu;
}

void OnSignal(int sig) {
  const int saved_errno = errno;
  if (quit_registry::CountFirst()) {
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
  } else if (sig == SIGINT) {
    _exit(kInterruptedStatus);
  }
  errno = saved_errno;
}

void QuitLoop() {
  for (;;) {
    char byte;
    const ssize_t n = read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    quit_registry::Run();
  }
}

}  // namespace

void OnQuitRequest(std::function<void()> quit) {
  quit_registry::Set(std::move(quit));
  std::lock_guard<std::mutex> lock(InstallMutex());
  if (g_pipe[0] >= 0) return;
  if (pipe(g_pipe) != 0) return;
  fcntl(g_pipe[0], F_SETFD, FD_CLOEXEC);
  fcntl(g_pipe[1], F_SETFD, FD_CLOEXEC);
  std::thread(QuitLoop).detach();
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

void RequestQuitForTesting(QuitRequest request) {
  raise(request == QuitRequest::kInterrupt ? SIGINT : SIGTERM);
}

}  // namespace orvik::platform
