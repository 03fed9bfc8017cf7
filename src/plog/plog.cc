#include "plog/plog.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/local_time.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace orvik::plog {
namespace {

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// A queued line, or the place of lines dropped (`dropped` > 0, no text).
struct Entry {
  std::string line;
  std::uint64_t dropped = 0;
  std::uint64_t seq = 0;        // the number of the last line logged that it stands for
  std::FILE* stream = nullptr;  // WriteOutput's stream; nullptr: the log's
};

// The queue and its writer. Never destroyed: lines are logged until _Exit.
struct Log {
  std::mutex mu;  // guards everything below up to write_mu
  std::condition_variable queued;
  std::condition_variable written;
  std::deque<Entry> queue;
  size_t lines = 0;          // entries in `queue` that are lines, not drops
  std::uint64_t logged = 0;  // lines logged so far (their numbers are 1..logged)
  std::uint64_t done = 0;    // lines up to this number are written or dropped
  int writer_pid = 0;        // the process the writer runs in; 0: none yet
  void (*exit_hook)() = nullptr;
  int exit_flush_millis = kExitFlushMillis;

  std::mutex write_mu;          // held while a line is written
  std::FILE* output = nullptr;  // guarded by write_mu; nullptr: stderr
};

Log& TheLog() {
  static Log* log = new Log;
  return *log;
}

// Writes `text` to `stream`, or to the log's destination when it is null.
void Write(Log& log, const std::string& text, std::FILE* stream = nullptr) {
  std::lock_guard<std::mutex> lock(log.write_mu);
  std::FILE* out = stream != nullptr ? stream : log.output != nullptr ? log.output : stderr;
  // Errors are ignored on purpose: logging never fails its caller.
  (void)std::fwrite(text.data(), 1, text.size(), out);
  (void)std::fflush(out);
}

void WriterLoop(Log& log) {
  std::unique_lock<std::mutex> lock(log.mu);
  for (;;) {
    log.queued.wait(lock, [&] { return !log.queue.empty(); });
    Entry entry = std::move(log.queue.front());
    log.queue.pop_front();
    if (entry.dropped == 0) --log.lines;
    lock.unlock();
    if (entry.dropped > 0) {
      Write(log, FormatLine(std::time(nullptr),
                            fmt::sprintf(kDroppedMessage, static_cast<long long>(entry.dropped))));
    } else {
      Write(log, entry.line, entry.stream);
    }
    lock.lock();
    log.done = entry.seq;
    log.written.notify_all();
  }
}

// Starts the writer when this process has none (the first line, or a child
// made by fork, which has no copy of its parent's threads). Called with
// log.mu held.
void StartWriter(Log& log) {
  const int pid = ProcessId();
  if (log.writer_pid == pid) return;
  log.writer_pid = pid;
  std::thread([&log] { WriterLoop(log); }).detach();
}

}  // namespace

std::string FormatLine(std::time_t when, std::string_view message) {
  std::tm tm{};
  if (!platform::ToLocalTime(when, &tm)) tm = std::tm{};
  std::string line = fmt::sprintf("%04d/%02d/%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

namespace {

// Queues `text` for `stream` (nullptr: the log), or counts it as dropped.
void Queue(std::string text, std::FILE* stream) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mu);
  StartWriter(log);
  const std::uint64_t seq = ++log.logged;
  if (log.lines >= kQueueLines) {
    // Full: the line is counted at the queue's end, where it would have gone.
    if (log.queue.empty() || log.queue.back().dropped == 0) log.queue.push_back(Entry{});
    log.queue.back().dropped++;
    log.queue.back().seq = seq;
  } else {
    log.queue.push_back(Entry{std::move(text), 0, seq, stream});
    ++log.lines;
  }
  log.queued.notify_one();
}

}  // namespace

void WriteLine(std::string_view message) {
  Queue(FormatLine(std::time(nullptr), message), nullptr);
}

void WriteOutput(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  Queue(std::string(text), stream != nullptr ? stream : stdout);
}

bool Flush(int limit_millis) {
  Log& log = TheLog();
  std::unique_lock<std::mutex> lock(log.mu);
  const std::uint64_t target = log.logged;
  if (log.done < target) StartWriter(log);  // a child made by fork has none yet
  const auto all_done = [&] { return log.done >= target; };
  if (limit_millis < 0) {
    log.written.wait(lock, all_done);
    return true;
  }
  return log.written.wait_for(lock, std::chrono::milliseconds(limit_millis), all_done);
}

void SetOutputForTesting(std::FILE* stream) {
  Log& log = TheLog();
  Flush();
  std::lock_guard<std::mutex> lock(log.write_mu);
  log.output = stream;
}

namespace {
std::atomic<bool> debugLines{false};
}  // namespace

void SetDebugLines(bool shown) { debugLines.store(shown, std::memory_order_relaxed); }

bool DebugLinesShown() { return debugLines.load(std::memory_order_relaxed); }

void SetExitHook(void (*hook)()) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mu);
  log.exit_hook = hook;
}

void ExitNow(int code) {
  Log& log = TheLog();
  void (*hook)() = nullptr;
  int limit = kExitFlushMillis;
  {
    std::lock_guard<std::mutex> lock(log.mu);
    hook = log.exit_hook;
    limit = log.exit_flush_millis;
  }
  if (hook != nullptr) hook();
  // Standard output is unbuffered and every write the writer makes is
  // flushed: there is nothing to flush here, and a flush could wait for
  // good on the lock of a stream the writer is stuck on.
  (void)Flush(limit);
  std::_Exit(code);
}

void SetExitFlushMillisForTesting(int millis) {
  Log& log = TheLog();
  std::lock_guard<std::mutex> lock(log.mu);
  log.exit_flush_millis = millis;
}

}  // namespace orvik::plog
