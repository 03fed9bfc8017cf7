#include "plog/plog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "plog/log_capture_for_test.h"

namespace orvik::plog {
namespace {

std::time_t LocalMoment(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(PlogTest, LineFormat) {
  const std::time_t t = LocalMoment(2026, 3, 7, 9, 5, 2);
  struct Case {
    std::string message, want;
  };
  const Case cases[] = {
      {"Summoner: ahri\n", "2026/03/07 09:05:02 Summoner: ahri\n"},
      {"no line end", "2026/03/07 09:05:02 no line end\n"},
      {"", "2026/03/07 09:05:02 \n"},
      {"two\n\n", "2026/03/07 09:05:02 two\n\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLine(t, c.message), c.want);
}

TEST(PlogTest, PrintfConventions) {
  EXPECT_EQ(Sprintf("unable to open UI: %s\n", std::string("boom")), "unable to open UI: boom\n");
  EXPECT_EQ(Sprintf("%d attempts", 50), "50 attempts");
  EXPECT_EQ(Sprintf("no args 100%"), "no args 100%");
}

// Debugf lines are about Orvik's own bookkeeping: the player's log leaves
// them out; the other entries always log.
TEST(PlogTest, DebugLinesAreLeftOutUnlessTurnedOn) {
  {
    LogCapture players(/*debugLines=*/false);
    ASSERT_TRUE(players.ok());
    Debugf("Skipping a look older than what is known: phase %s of game %d\n", "Lobby", 7);
    Infof("Game finished\n");
    Periodicf("No game started\n");
    ErrorfWithBackup("Unable to read champion select: %s\n", "gone");
    EXPECT_EQ(players.Messages(),
              (std::vector<std::string>{"Game finished", "No game started",
                                        "Unable to read champion select: gone"}));
  }
  EXPECT_FALSE(DebugLinesShown());
  LogCapture all;
  Debugf("Skipping a look older than what is known: phase %s of game %d\n", "Lobby", 7);
  EXPECT_EQ(all.Messages(),
            (std::vector<std::string>{
                "Skipping a look older than what is known: phase Lobby of game 7"}));
}

// A champion name from the static-data service, or a server's text inside an
// error, cannot drive the terminal; the format's own line end stays.
TEST(PlogTest, ControlCharactersInValuesAreEscaped) {
  const std::string name = "\x1b]0;owned\x07\x1b[2JAhri\n";
  EXPECT_EQ(Sprintf("Game started. Chosen champ: %s\n", name),
            "Game started. Chosen champ: \\x1b]0;owned\\x07\\x1b[2JAhri\\n\n");
  EXPECT_EQ(Sprintf("%s|%s|%s", std::string_view("a\rb"), "c\u009bd", "Nunu & Willump"),
            "a\\rb|c\\u009bd|Nunu & Willump");
  EXPECT_EQ(Sprintf("%d %g", 7, 0.5), "7 0.5");
  // A right-to-left override would show the rest of the line backwards.
  EXPECT_EQ(Sprintf("Chosen champ: %s, done", "Ahri\u202e\u2066"),
            "Chosen champ: Ahri\\u202e\\u2066, done");

  LogCapture log;
  ASSERT_TRUE(log.ok());
  Infof("Game started. Chosen champ: %s\n", name);
  EXPECT_EQ(log.Take().substr(20),
            "Game started. Chosen champ: \\x1b]0;owned\\x07\\x1b[2JAhri\\n\n");
}

TEST(PlogTest, LinesOfTwoThreadsNeverMix) {
  LogCapture log;
  ASSERT_TRUE(log.ok());
  const std::string a(300, 'a'), b(300, 'b');
  std::thread t1([&] {
    for (int i = 0; i < 500; ++i) Infof("%s", a);
  });
  std::thread t2([&] {
    for (int i = 0; i < 500; ++i) ErrorfWithBackup("%s\n", b);
  });
  t1.join();
  t2.join();
  const std::string all = log.Take();

  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (a{300}|b{300}))");
  size_t count = 0, pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(all.substr(pos, end - pos), line)) << all.substr(pos, 40);
    ++count;
    pos = end + 1;
  }
  EXPECT_EQ(count, 1000u);
}

TEST(PlogDeathTest, FatalEndsWithStatusOneAfterTheLine) {
  // The log's writer is a thread: the child starts afresh rather than as a
  // copy of this process made while the writer may hold a lock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if GTEST_USES_SIMPLE_RE  // GoogleTest's own regular expressions (Windows)
  constexpr char kLine[] =
      R"(\d\d\d\d/\d\d/\d\d \d\d:\d\d:\d\d unable to set up settings db: nope)";
#else
  constexpr char kLine[] =
      R"([0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} unable to set up settings db: nope)";
#endif
  EXPECT_EXIT(FatalfWithCode("unable to set up settings db: %s\n", std::string("nope")),
              testing::ExitedWithCode(1), kLine);
}

#if !defined(_WIN32)
// Standard error a pipe that nobody reads, filled: logging goes on without
// waiting, the lines beyond the queue's bound are dropped and counted, and
// once the pipe is read again the log resumes with one line that says how
// many were dropped, where they were, then the lines logged after.
// (POSIX only: filling the pipe without blocking needs O_NONBLOCK.)
TEST(PlogTest, AConsoleThatTakesNoOutputDelaysOnlyTheLog) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Fill the pipe with line ends, which read back as empty lines.
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string filler(4096, '\n');
  size_t filled = 0;
  for (ssize_t n; (n = write(fds[1], filler.data(), filler.size())) > 0;) filled += n;
  ASSERT_GT(filled, 0u);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
  std::FILE* sink = fdopen(fds[1], "w");
  ASSERT_NE(sink, nullptr);
  SetOutputForTesting(sink);

  // Each call returns while the writer is stuck on the first line: were one
  // to wait for the pipe, the test would never get past this loop.
  Infof("first");
  const int total = static_cast<int>(kQueueLines) + 100;
  for (int i = 0; i < total; ++i) Infof("line %d", i);

  std::string read;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  });
  ASSERT_TRUE(Flush());
  Infof("after");
  SetOutputForTesting(nullptr);  // flushes, then no more writes to the pipe
  std::fclose(sink);
  reader.join();
  close(fds[0]);

  std::vector<std::string> messages;
  for (size_t start = 0, end; (end = read.find('\n', start)) != std::string::npos;
       start = end + 1) {
    if (end > start) messages.push_back(read.substr(start + 20, end - start - 20));
  }
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front(), "first");
  EXPECT_EQ(messages.back(), "after");
  // "line 0" .. "line K-1", then the count of the rest. (The writer may take
  // "first" only after some lines were queued, on a busy machine: a line
  // queued once it made room then follows a first count, and a second count
  // the rest. Each line dropped is counted once, where it would have been.)
  // The number of each "line N" message (nothing for another message).
  const auto line_number = [](const std::string& message) -> std::optional<int> {
    int n = 0;
    if (std::sscanf(message.c_str(), "line %d", &n) == 1) return n;
    return std::nullopt;
  };
  size_t kept = 0;
  int next = 0, dropped = 0;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    if (std::optional<int> n = line_number(messages[i])) {
      EXPECT_GE(*n, next) << messages[i];
      if (kept < kQueueLines - 1) {
        EXPECT_EQ(*n, next) << messages[i];
      }
      next = *n + 1;
      ++kept;
      continue;
    }
    // A count stands for the lines between the last kept one and the next.
    int until = total;
    for (size_t j = i + 1; j + 1 < messages.size(); ++j) {
      if (std::optional<int> n = line_number(messages[j])) {
        until = *n;
        break;
      }
    }
    EXPECT_EQ(messages[i], fmt::sprintf(kDroppedMessage, until - next));
    dropped += until - next;
    next = until;
  }
  EXPECT_GE(kept, kQueueLines - 1);
  EXPECT_EQ(static_cast<int>(kept) + dropped, total);
  EXPECT_GT(dropped, 0);
}
#endif

#if !defined(_WIN32)
// A pipe filled so that the next write waits until someone reads it: the
// read end and a stream on the write end.
struct FullPipe {
  int read_fd = -1;
  std::FILE* sink = nullptr;
};

FullPipe FillPipe() {
  FullPipe full;
  int fds[2];
  if (pipe(fds) != 0) return full;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, '\n');
  while (write(fds[1], filler.data(), filler.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  full.read_fd = fds[0];
  full.sink = fdopen(fds[1], "w");
  return full;
}

// What the console shows (WriteOutput) never waits for it either: texts
// for a full pipe return at once, and come out whole and in order once the
// pipe is read.
TEST(PlogTest, OutputForAConsoleThatTakesNothingDoesNotWait) {
  FullPipe full = FillPipe();
  ASSERT_NE(full.sink, nullptr);
  // Were one to wait for the pipe, the test would never get past this loop.
  std::string want;
  for (int i = 0; i < 50; ++i) {
    const std::string text = fmt::format("Settings changed during the game {}:\n  line\n\n", i);
    WriteOutput(full.sink, text);
    want += text;
  }
  std::string read;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(full.read_fd, buffer, sizeof buffer)) > 0;) read.append(buffer, n);
  });
  ASSERT_TRUE(Flush());
  std::fclose(full.sink);
  reader.join();
  close(full.read_fd);
  read.erase(0, read.find_first_not_of('\n'));  // the filler
  EXPECT_EQ(read, want);
}

// Quitting while standard output and standard error are pipes that nobody
// reads, the writer stuck on them with a line and a report, and the watcher
// about to write another: the process still ends, with its status. (The
// flush at exit used to wait for the lock of the stream the writer held.)
// A watchdog ends the child with another status should it hang.
TEST(PlogDeathTest, QuittingEndsWhileTheConsoleTakesNoOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto quit_on_stuck_console = [] {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(60));
      std::_Exit(99);
    }).detach();
    FullPipe out = FillPipe(), err = FillPipe();
    if (out.sink == nullptr || err.sink == nullptr) std::_Exit(98);
    dup2(fileno(out.sink), 1);
    dup2(fileno(err.sink), 2);
    SetOutputForTesting(nullptr);  // standard error
    SetExitFlushMillisForTesting(10);
    Infof("Goodbye!\n");
    WriteOutput(stdout, "Settings changed during the game with Ahri.\n");
    // Another thread's write waits for the stream, as the console's would.
    std::thread([] { (void)std::fputs("a prompt\n", stdout); }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all stuck by now
    ExitNow(3);
  };
  EXPECT_EXIT(quit_on_stuck_console(), testing::ExitedWithCode(3), "");
}
#endif

// Lines logged before a read of the log are in it, whichever thread logged
// them; two captures in turn each see their own lines only.
TEST(PlogTest, FlushWaitsForWhatWasLoggedBefore) {
  {
    LogCapture first;
    std::thread([] {
      for (int i = 0; i < 200; ++i) Infof("first %d", i);
    }).join();
    const std::vector<std::string> messages = first.Messages();
    ASSERT_EQ(messages.size(), 200u);
    EXPECT_EQ(messages.back(), "first 199");
  }
  LogCapture second;
  Infof("second");
  EXPECT_EQ(second.Messages(), std::vector<std::string>{"second"});
}

}  // namespace
}  // namespace orvik::plog
