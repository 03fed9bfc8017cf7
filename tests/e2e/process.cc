/*
 * Starts a child with fork and exec, connects its standard streams to pipes, and reads CPU and
 * memory figures from /proc. Reader threads run ReadLoop, which splits the output into lines under
 * mu_ and signals changed_; the waiting methods sleep on that condition and look again. Wait
 * stores the child's end in status_, and the destructor kills and reaps only while that is unset.
 * The destructor joins the readers before it searches the lines for secrets.
 */
#include "tests/e2e/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace orvik::e2e {
namespace {

// Setting fd to -1 makes a second call do nothing, so CloseStdin followed by the destructor cannot
// close a number that has been reused since.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes into the pipe `fd` until it holds no more.
bool FillPipe(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const std::string chunk(4096, 'x');
  // Each chunk goes in whole or not at all: a pipe of 65536 bytes takes 16 of them, and the next
  // write fails with EAGAIN.
  for (;;) {
    ssize_t n = ::write(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
  }
  const bool full = errno == EAGAIN;
  // The flags belong to the open pipe end, which the child shares after fork. Left non-blocking,
  // it would make the child's writes fail with EAGAIN instead of blocking.
  return ::fcntl(fd, F_SETFL, flags) == 0 && full;
}

}  // namespace

std::string ExitStatus::ToString() const {
  if (exited) return "exit status " + std::to_string(code);
  return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

CpuTimes ProcessCpuTimes(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The last parenthesis is the right one, since the name may hold some itself, as in "(a) b)".
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 > stat.size()) return {};
  // Fields after the command name, which is in parentheses and may hold
  // spaces: state is field 3, utime 14, stime 15.
  std::istringstream in(stat.substr(name_end + 2));
  // fields[0] is field 3, so utime is at index 11 and stime at 12, which takes 13 entries. At 100
  // ticks a second, 250 ticks are 2.5 seconds.
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  if (fields.size() < 13) return {};
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {std::stod(fields[11]) / ticks, std::stod(fields[12]) / ticks};
}

double CpuSeconds(pid_t pid) {
  const CpuTimes times = ProcessCpuTimes(pid);
  // Adding the two unknown values would give -2 instead of -1.
  return times.user < 0 ? -1 : times.user + times.system;
}

long StatusKb(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The colon keeps a shorter name from matching: "VmR" does not find "VmRSS:". atol skips the
    // blanks and stops before "kB".
    if (line.rfind(name + ":", 0) == 0) return std::atol(line.c_str() + name.size() + 1);
  }
  return -1;
}

Environment InheritedPath() {
  const char* path = std::getenv("PATH");
  return {{"PATH", path ? path : "/usr/local/bin:/usr/bin:/bin"}};
}

std::unique_ptr<Process> Process::Start(const ProcessOptions& options, std::string* error) {
  if (options.argv.empty()) {
    *error = "no program given";
    return nullptr;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls are allowed.
  std::vector<char*> argv;
  for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, because a growing vector moves its
  // strings.
  for (std::string& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* working_dir = options.working_dir.empty() ? nullptr : options.working_dir.c_str();

  int in[2], out[2], err[2], wake[2], exec_error[2];
  for (int* p : {in, out, err, wake, exec_error}) {
    if (::pipe2(p, O_CLOEXEC) != 0) {
      *error = ErrnoText("pipe");
      return nullptr;
    }
  }
  if (options.stdout_full && !FillPipe(out[1])) {
    *error = ErrnoText("fill the standard output pipe");
    for (int* p : {in, out, err, wake, exec_error}) ::close(p[0]), ::close(p[1]);
    return nullptr;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    *error = ErrnoText("fork");
    return nullptr;
  }
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before prctl took effect, the death signal would never come, so the
    // child leaves by itself.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Every other descriptor is closed on exec (ours are O_CLOEXEC; this
    // catches descriptors that the test opened without it).
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    // The signal mask and ignored signals survive exec, so the program would otherwise start with
    // SIGPIPE ignored, as it is in this process.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // This comes before exec, so a relative program path with a slash in it is resolved from
    // working_dir.
    if (working_dir != nullptr && ::chdir(working_dir) != 0) {
      int e = errno;
      (void)!::write(exec_error[1], &e, sizeof(e));
      ::_exit(127);
    }
    ::execvpe(argv[0], argv.data(), envp.data());
    int e = errno;
    (void)!::write(exec_error[1], &e, sizeof(e));
    ::_exit(127);
  }

  // While the parent held these ends open, the read below would not end after a successful exec,
  // nor would the readers see the end of the output.
  for (int fd : {in[0], out[1], err[1], exec_error[1]}) ::close(fd);
  int exec_errno = 0;
  ssize_t n;
  // A successful exec closes the child's end and read returns 0; a failed chdir or exec sends its
  // errno, which makes n positive.
  do {
    n = ::read(exec_error[0], &exec_errno, sizeof(exec_errno));
  } while (n < 0 && errno == EINTR);
  ::close(exec_error[0]);

  auto process = std::unique_ptr<Process>(new Process());
  process->pid_ = pid;
  process->program_ = options.argv[0];
  process->secrets_ = options.secrets;
  process->stdin_fd_ = in[1];
  // Set before the reader threads start, because ReadLoop uses it without the lock.
  process->wake_read_fd_ = wake[0];
  process->wake_write_fd_ = wake[1];
  Process* p = process.get();
  if (options.stdout_full) {
    // The read end stays open so that the child's writes block instead of failing for want of a
    // reader. No thread will set ended here, and without it Wait would spend its whole 2 seconds.
    p->held_stdout_fd_ = out[0];
    p->stdout_.ended = true;
  } else {
    p->stdout_.reader = std::thread([p, fd = out[0]] { p->ReadLoop(fd, &p->stdout_); });
  }
  p->stderr_.reader = std::thread([p, fd = err[0]] { p->ReadLoop(fd, &p->stderr_); });
  if (n > 0) {
    // ErrnoText reads this process's errno, so the child's value is put there first.
    errno = exec_errno;
    *error = ErrnoText("cannot run " + options.argv[0]);
    p->secrets_ = nullptr;  // it never ran
    return nullptr;         // the destructor reaps the child
  }
  return process;
}

Process::~Process() {
  // Once status_ is set the child has been reaped, and its pid may belong to another process.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(stdin_fd_);
  CloseFd(held_stdout_fd_);
  // Nobody reads this byte, so it wakes both readers. They need it when something the child
  // started still holds a pipe open and no end of output comes.
  if (wake_write_fd_ >= 0) (void)!::write(wake_write_fd_, "x", 1);
  for (Output* output : {&stdout_, &stderr_}) {
    if (output->reader.joinable()) output->reader.join();
  }
  CloseFd(wake_read_fd_);
  CloseFd(wake_write_fd_);
  CheckForSecrets();
}

// Reads the lines without the lock, which holds only because the destructor has joined both
// readers.
void Process::CheckForSecrets() const {
  if (!secrets_) return;
  const std::vector<std::string> secrets = secrets_();
  for (Stream stream : {Stream::kStdout, Stream::kStderr}) {
    for (const std::string& line : Of(stream).lines) {
      for (const std::string& secret : secrets) {
        // An empty text would be found in every line.
        if (secret.empty() || line.find(secret) == std::string::npos) continue;
        std::string shown = line;
        for (size_t at; (at = shown.find(secret)) != std::string::npos;) {
          shown.replace(at, secret.size(), "<secret>");
        }
        ADD_FAILURE() << program_ << " wrote a secret on "
                      << (stream == Stream::kStdout ? "stdout" : "stderr") << ": " << shown;
      }
    }
  }
}

void Process::ReadLoop(int fd, Output* output) {
  char buffer[4096];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // Output that is ready is read before the wake-up is obeyed, so what the child wrote before
    // its end is kept.
    if (ready < 0 || (fds[1].revents != 0 && fds[0].revents == 0)) break;
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard<std::mutex> lock(mu_);
    output->partial.append(buffer, static_cast<size_t>(n));
    // With "ab\ncd" in partial, "ab" becomes a line and "cd" stays for the next read to complete.
    size_t start = 0;
    for (size_t end; (end = output->partial.find('\n', start)) != std::string::npos;
         start = end + 1) {
      output->lines.push_back(output->partial.substr(start, end - start));
    }
    output->partial.erase(0, start);
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard<std::mutex> lock(mu_);
  if (!output->partial.empty()) output->lines.push_back(std::move(output->partial));
  output->partial.clear();
  output->ended = true;
  changed_.notify_all();
}

bool Process::Write(std::string_view text) {
  while (!text.empty()) {
    if (stdin_fd_ < 0) return false;
    ssize_t n = ::write(stdin_fd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // SIGPIPE is ignored since Start, so a child that has gone shows up here as a failed write.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void Process::CloseStdin() { CloseFd(stdin_fd_); }

bool Process::Signal(int signal) { return !status_ && ::kill(pid_, signal) == 0; }

// The predicate runs with mu_ held, so it must not call methods that lock it, such as Lines or
// Tail.
std::optional<size_t> Process::WaitForLineFrom(Stream stream, size_t first,
                                               const std::function<bool(const std::string&)>& match,
                                               std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mu_);
  const Output& output = Of(stream);
  // The index is kept across wake-ups, so each line is tested once.
  for (size_t i = first;;) {
    for (; i < output.lines.size(); ++i) {
      if (match(output.lines[i])) return i;
    }
    // Checked after the scan, so lines of a stream that has ended can still match.
    if (output.ended) return std::nullopt;
    // Lines that came in just as the time ran out get one more scan before giving up.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
        i == output.lines.size() && !output.ended) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> Process::WaitForLine(Stream stream, const std::string& pattern,
                                                std::chrono::milliseconds timeout) {
  const std::regex re(pattern);
  size_t first;
  {
    // The lock is released again before WaitForLineFrom, which takes it itself.
    std::lock_guard<std::mutex> lock(mu_);
    first = Of(stream).cursor;
  }
  std::optional<size_t> found = WaitForLineFrom(
      stream, first, [&re](const std::string& line) { return std::regex_search(line, re); },
      timeout);
  if (!found) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu_);
  Of(stream).cursor = *found + 1;
  return Of(stream).lines[*found];
}

std::vector<std::string> Process::Lines(Stream stream) const {
  std::lock_guard<std::mutex> lock(mu_);
  // A copy, because a reader may add lines as soon as the lock is released.
  return Of(stream).lines;
}

size_t Process::LineCount(Stream stream) const {
  std::lock_guard<std::mutex> lock(mu_);
  return Of(stream).lines.size();
}

std::optional<ExitStatus> Process::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int raw = 0;
    // WNOHANG returns 0 while the child runs, so the loop can keep to the deadline. A zero
    // time-out still checks once.
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw), 0}
                               : ExitStatus{false, 0, WTERMSIG(raw)};
      break;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  // The pipes reach their end once the child and anything it started have
  // closed them.
  std::unique_lock<std::mutex> lock(mu_);
  // The status is returned even if a stream is still open after this, as when a background process
  // keeps the pipe.
  changed_.wait_for(lock, 2s, [this] { return stdout_.ended && stderr_.ended; });
  return status_;
}

std::string Process::Tail(size_t count) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::ostringstream text;
  for (auto [name, output] : {std::pair{"stdout", &stdout_}, std::pair{"stderr", &stderr_}}) {
    const auto& lines = output->lines;
    // With 45 lines and a count of 30 this starts at 15; the test keeps the unsigned subtraction
    // from wrapping.
    size_t first = lines.size() > count ? lines.size() - count : 0;
    text << "--- last " << (lines.size() - first) << " lines of " << name << " (pid " << pid_
         << ")\n";
    for (size_t i = first; i < lines.size(); ++i) text << lines[i] << "\n";
    if (!output->partial.empty()) text << output->partial << "\n";
  }
  return text.str();
}

}  // namespace orvik::e2e
