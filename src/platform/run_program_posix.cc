#include "platform/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/errno_text.h"

extern char** environ;

namespace orvik::platform {
namespace {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Makes a pipe whose two ends are close-on-exec and are not 0, 1 or 2, so that
// a concurrent spawn elsewhere in the process cannot inherit them and the
// child's dup2 onto its standard output always clears the flag.
Status MakePipe(Fd* read_end, Fd* write_end) {
  int fds[2];
#if defined(__linux__)
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("pipe: %s", ErrnoText(errno));
#else
  if (::pipe(fds) != 0) return Errorf("pipe: %s", ErrnoText(errno));
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
  for (int& fd : fds) {
    if (fd <= 2) {
      int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      int err = errno;
      ::close(fd);
      if (moved < 0) {
        ::close(fds[0] == fd ? fds[1] : fds[0]);
        return Errorf("pipe: %s", ErrnoText(err));
      }
      fd = moved;
    }
  }
  read_end->Reset(fds[0]);
  write_end->Reset(fds[1]);
  return OkStatus();
}

// Spawn settings: /dev/null as standard input and standard error, the pipe as
// standard output, no blocked signals, SIGPIPE at its default action (the
// parent may ignore it, and ignoring is inherited across exec), and a process
// group of its own, so that a program that runs out of time can be ended
// together with whatever it started.
class SpawnSetup {
 public:
  explicit SpawnSetup(int stdout_fd) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions_, stdout_fd, 1);

    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setflags(
        &attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Describes how a child ended, as "exit status N" or "signal: killed".
std::string DescribeWaitStatus(int status) {
  if (WIFEXITED(status)) return fmt::sprintf("exit status %d", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    std::string name = SignalText(WTERMSIG(status));
    if (!name.empty())
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    return fmt::sprintf("signal: %s", name);
  }
  return fmt::sprintf("wait status %d", status);
}

int WaitFor(pid_t pid, int* status) {
  for (;;) {
    if (::waitpid(pid, status, 0) == pid) return 0;
    if (errno != EINTR) return errno;
  }
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const long long left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for `pid` to end until `deadline`: 0 with its status, ETIMEDOUT, or
// the errno of a failed wait. Polls, since the program has already closed
// its output and normally ends at once.
int WaitUntil(pid_t pid, int* status, Clock::time_point deadline) {
  std::chrono::milliseconds pause(1);
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return 0;
    if (r < 0 && errno != EINTR) return errno;
    if (r == 0) {
      if (MillisecondsLeft(deadline) == 0) return ETIMEDOUT;
      std::this_thread::sleep_for(
          std::min(pause, std::chrono::milliseconds(MillisecondsLeft(deadline) + 1)));
      pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
  }
}

// Ends the program and everything in its process group, and reaps it.
void Kill(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  int status = 0;
  WaitFor(pid, &status);
}

}  // namespace

Result<std::string> RunProgram(const std::string& name, const std::vector<std::string>& args,
                               bool* started, std::chrono::milliseconds time_limit) {
  if (started != nullptr) *started = false;

  Fd read_end, write_end;
  if (Status s = MakePipe(&read_end, &write_end); !s) return s.error();

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc;
  {
    SpawnSetup setup(write_end.get());
    rc = ::posix_spawnp(&pid, name.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  }
  write_end.Reset();
  if (rc != 0) {
    if (rc == ENOENT && name.find('/') == std::string::npos) {
      return Errorf("exec: \"%s\": executable file not found in $PATH", name);
    }
    return Errorf("fork/exec %s: %s", name, ErrnoText(rc));
  }
  if (started != nullptr) *started = true;
  const Clock::time_point deadline = Clock::now() + time_limit;

  std::string output;
  int read_error = 0;
  bool timed_out = false;
  char buffer[16384];
  for (;;) {
    pollfd readable = {read_end.get(), POLLIN, 0};
    const int ready = ::poll(&readable, 1, MillisecondsLeft(deadline));
    if (ready == 0) {
      timed_out = true;
      break;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      read_error = errno;
      break;
    }
  }
  // Closing our end first lets a child still writing end instead of blocking.
  read_end.Reset();

  int status = 0;
  if (!timed_out) {
    const int err = WaitUntil(pid, &status, deadline);
    if (err == ETIMEDOUT) {
      timed_out = true;
    } else if (err != 0) {
      return Errorf("wait: %s", ErrnoText(err));
    }
  }
  if (timed_out) {
    Kill(pid);
    return Error(TimedOutMessage(name, time_limit));
  }
  if (read_error != 0) return Errorf("read |0: %s", ErrnoText(read_error));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error(DescribeWaitStatus(status));
  return output;
}

}  // namespace orvik::platform
