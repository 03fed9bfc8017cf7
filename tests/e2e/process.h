// A child process for end-to-end tests: started with its own arguments and
// environment, its standard input a pipe the test writes to, its standard
// output and standard error read line by line on background threads.
//
// Waiting is always bounded by a time-out given by the caller; nothing here
// depends on how fast the machine is beyond that.
#ifndef ORVIK_TESTS_E2E_PROCESS_H_
#define ORVIK_TESTS_E2E_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvik::e2e {

using namespace std::chrono_literals;

using Environment = std::map<std::string, std::string>;

struct ProcessOptions {
  // argv[0] is the program: a path, or a name looked up on this process's
  // PATH.
  std::vector<std::string> argv;
  // The child's whole environment; nothing is inherited.
  Environment env;
  // Empty: this process's working directory.
  std::string working_dir;
  // Texts that must never appear in the child's output, such as passwords it
  // is given. Asked for when the Process is destroyed, so that secrets made
  // after the start count too; each line that holds one is a test failure.
  std::function<std::vector<std::string>()> secrets;
  // A console that takes no output: the child's standard output is a pipe
  // that is full from the start and never read, so every write to it
  // blocks. Lines(kStdout) stays empty.
  bool stdout_full = false;
};

struct ExitStatus {
  bool exited = false;  // ended by exit(); `code` holds its status
  int code = 0;
  int signal = 0;  // ended by this signal
  bool operator==(const ExitStatus&) const = default;
  std::string ToString() const;
  static ExitStatus Code(int code) { return {true, code, 0}; }
};

enum class Stream { kStdout, kStderr };

class Process {
 public:
  // Starts the program. Returns null and sets `error` when it cannot be
  // started. Ignores SIGPIPE in this process, so that writing to a child
  // that has gone cannot end the test. The child gets SIGKILL when the
  // thread that started it ends, so no child outlives a crashed test.
  static std::unique_ptr<Process> Start(const ProcessOptions& options, std::string* error);

  // Kills the child (SIGKILL) if it still runs, reaps it, and checks its
  // output for the options' secrets.
  ~Process();

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // Writes to the child's standard input; false once it is closed or gone.
  bool Write(std::string_view text);
  bool WriteLine(std::string_view line) { return Write(std::string(line) + "\n"); }
  void CloseStdin();

  bool Signal(int signal);

  // Waits up to `timeout` for a line of `stream` that matches `pattern`
  // (std::regex_search, ECMAScript), looking only at lines after the one
  // that the previous successful wait on that stream returned. On success
  // the next wait starts after the returned line. Returns nothing on time-out
  // or when the stream ends without a match.
  std::optional<std::string> WaitForLine(Stream stream, const std::string& pattern,
                                         std::chrono::milliseconds timeout);

  // The same with a predicate, searching from line `first` (0-based)
  // without moving the cursor of WaitForLine. Returns the index of the
  // matching line.
  std::optional<size_t> WaitForLineFrom(Stream stream, size_t first,
                                        const std::function<bool(const std::string&)>& match,
                                        std::chrono::milliseconds timeout);

  // Every line read so far, without line ends. A last line without a line
  // end is added when the stream ends.
  std::vector<std::string> Lines(Stream stream) const;
  size_t LineCount(Stream stream) const;

  // Waits up to `timeout` for the child to end; then also waits (briefly)
  // until both streams have been read to their end, so Lines() is complete.
  std::optional<ExitStatus> Wait(std::chrono::milliseconds timeout);

  // The last lines of both streams, for failure messages.
  std::string Tail(size_t lines = 30) const;

 private:
  struct Output {
    std::vector<std::string> lines;
    std::string partial;
    bool ended = false;
    size_t cursor = 0;
    std::thread reader;
  };

  Process() = default;
  void ReadLoop(int fd, Output* output);
  Output& Of(Stream stream) { return stream == Stream::kStdout ? stdout_ : stderr_; }
  const Output& Of(Stream stream) const { return stream == Stream::kStdout ? stdout_ : stderr_; }

  void CheckForSecrets() const;

  pid_t pid_ = -1;
  std::string program_;
  std::function<std::vector<std::string>()> secrets_;
  std::optional<ExitStatus> status_;
  int stdin_fd_ = -1;
  int held_stdout_fd_ = -1;  // the unread end of a full standard output
  int wake_read_fd_ = -1;    // readers also poll this; written to stop them
  int wake_write_fd_ = -1;

  mutable std::mutex mu_;  // guards the outputs' lines, partial and ended
  std::condition_variable changed_;
  Output stdout_;
  Output stderr_;
};

// PATH of this process (so that children find the usual programs).
Environment InheritedPath();

// The CPU time of process `pid` so far, in seconds, as user and system
// time; both -1 when /proc cannot tell.
struct CpuTimes {
  double user = -1;
  double system = -1;
};
CpuTimes ProcessCpuTimes(pid_t pid);

// User plus system CPU time of process `pid` so far, in seconds; -1 when
// /proc cannot tell.
double CpuSeconds(pid_t pid);

// The figure of a "Name:   N kB" line of /proc/<pid>/status (VmRSS, VmHWM,
// ...), in kB; -1 when there is none.
long StatusKb(pid_t pid, const std::string& name);

}  // namespace orvik::e2e

#endif  // ORVIK_TESTS_E2E_PROCESS_H_
