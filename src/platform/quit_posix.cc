#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/quit.h"

// The signal handler only writes a byte to a pipe (all it may do safely);
// a thread of its own reads the pipe and calls the quit function.
namespace orvik::platform {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_requests{0};  // requests since the last OnQuitRequest

std::mutex& QuitMutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed: used until _Exit
  return *mu;
}
std::function<void()>& QuitFunction() {  // guarded by QuitMutex()
  static auto* quit = new std::function<void()>;
  return *quit;
}

void OnSignal(int sig) {
  const int saved_errno = errno;
  if (g_requests.fetch_add(1) == 0) {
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
    std::function<void()> quit;
    {
      std::lock_guard<std::mutex> lock(QuitMutex());
      quit = QuitFunction();
    }
    if (quit) quit();
  }
}

}  // namespace

void OnQuitRequest(std::function<void()> quit) {
  std::lock_guard<std::mutex> lock(QuitMutex());
  QuitFunction() = std::move(quit);
  g_requests = 0;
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
