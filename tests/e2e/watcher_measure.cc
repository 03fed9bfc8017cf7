// A measured run of orvik against the simulated client (not a test: it
// asserts nothing and prints figures). The simulator refuses the event
// stream, so the watcher polls throughout: what is measured here is the
// polling watcher (e2e_stream_measure compares it with the stream).
//
//  1. Idle: orvik waits for a game, polling once a second, for a given time
//     (default 60 s). Reports its CPU time over that window, its resident
//     memory (now and peak), the session polls and the TLS handshakes the
//     simulator saw in the window.
//  2. Reaction: several games are started at arbitrary moments of the poll
//     cycle; for each, the time from just before the simulator switches to a
//     game in progress until it has answered the PATCH of the settings.
//  3. Lock-in: as many drafts; in each, after some seconds of champion
//     select (the requests per second orvik makes meanwhile are counted),
//     the pick is completed at an arbitrary moment of the poll cycle; the
//     time from just before the simulator completes it until it has
//     answered the PATCH; then the game, whose start finds the set in place.
//  4. After the game: as many games of a champion with a set of its own,
//     each ended at an arbitrary moment of the 10-second end poll cycle; the
//     time from just before the simulator ends the game until it has
//     answered the PATCH that puts the default back (and the save that
//     follows it), and the part of it after the poll that saw the end.
//
// Usage: e2e_watcher_measure [idle seconds] [games] [games after which the
// default goes back]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/orvik.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using Clock = std::chrono::steady_clock;

struct Counts {
  long session_polls = 0;
  long handshakes = 0;  // of the local API, since the simulator started
};

Counts CountRequests(const SimProcess& sim) {
  Counts counts;
  for (const auto& line : sim.Record()) {
    if (line["event"] == "request" && line["server"] == "lcu") {
      if (line["path"] == "/lol-gameflow/v1/session") ++counts.session_polls;
      counts.handshakes = line["handshakes"].get<long>();
    }
  }
  return counts;
}

int Run(int idle_seconds, int games, int games_after) {
  if (!HaveOrvik()) {
    std::fprintf(stderr, "the build has no orvik program\n");
    return 2;
  }
  testutil::TempDir home;
  StoreMeasuredSets(home.path());

  std::string error;
  std::unique_ptr<SimProcess> sim = SimProcess::Start({}, &error);
  if (!sim) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  if (!sim->Command("stream refuse", &error)) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<Process> orvik = StartOrvik(OrvikEnvironment(sim.get(), home.path()), &error);
  if (!orvik || !orvik->WaitForLine(Stream::kStderr, "No game started$", 60s)) {
    std::fprintf(stderr, "orvik did not start watching: %s\n%s\n", error.c_str(),
                 orvik ? orvik->Tail().c_str() : "");
    return 1;
  }

  // 1. Idle.
  const Counts before = CountRequests(*sim);
  const double cpu_before = CpuSeconds(orvik->pid());
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu_after = CpuSeconds(orvik->pid());
  const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const Counts after = CountRequests(*sim);
  std::printf("idle %.1f s: cpu %.3f s (%.3f%% of one core), rss %ld kB, peak rss %ld kB\n", wall,
              cpu_after - cpu_before, 100.0 * (cpu_after - cpu_before) / wall,
              StatusKb(orvik->pid(), "VmRSS"), StatusKb(orvik->pid(), "VmHWM"));
  // Shared-library pages (OpenSSL, libcurl and theirs) count in RssFile.
  std::printf("idle: rss of private memory %ld kB, of mapped files %ld kB\n",
              StatusKb(orvik->pid(), "RssAnon"), StatusKb(orvik->pid(), "RssFile"));
  std::printf("idle: %ld session polls, %ld TLS handshakes (%ld in all since start)\n",
              after.session_polls - before.session_polls, after.handshakes - before.handshakes,
              after.handshakes);

  // 2. Reaction.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> offset_ms(0, 999);
  double worst = 0;
  double worst_after_poll = 0;
  Process& sim_output = sim->process();
  for (int game = 0; game < games; ++game) {
    std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms(random)));
    const char* champion = game % 2 == 0 ? "103" : "20";
    const size_t first_line = sim_output.LineCount(Stream::kStdout);
    const auto switched = Clock::now();
    if (!sim->Command(std::string("game ") + champion, &error)) {
      std::fprintf(stderr, "game: %s\n", error.c_str());
      return 1;
    }
    // The simulator prints a request when it answers it: the first session
    // answered with 200 after the switch is the poll that finds the game.
    auto found = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu GET /lol-gameflow/v1/session 200") != std::string::npos;
        },
        30s);
    const auto polled = Clock::now();
    auto patched = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu PATCH /lol-game-settings/v1/input-settings 200") !=
                 std::string::npos;
        },
        30s);
    if (!found || !patched) {
      std::fprintf(stderr, "no PATCH arrived\n%s\n", sim_output.Tail().c_str());
      return 1;
    }
    const auto done = Clock::now();
    const double delay = std::chrono::duration<double, std::milli>(done - switched).count();
    const double after_poll = std::chrono::duration<double, std::milli>(done - polled).count();
    worst = std::max(worst, delay);
    worst_after_poll = std::max(worst_after_poll, after_poll);
    std::printf(
        "game %d (champion %s): PATCH answered %.0f ms after the switch, %.0f ms after "
        "the poll that found the game\n",
        game + 1, champion, delay, after_poll);
    if (!sim->Command("end 0", &error) ||
        !orvik->WaitForLine(Stream::kStderr, "Game finished$", 30s) ||
        !orvik->WaitForLine(Stream::kStderr, "No game started$", 30s)) {
      std::fprintf(stderr, "the game did not end: %s\n%s\n", error.c_str(), orvik->Tail().c_str());
      return 1;
    }
  }
  std::printf(
      "reaction: worst %.0f ms after the switch, %.0f ms after the finding poll, over %d "
      "games\n",
      worst, worst_after_poll, games);

  // 3. Lock-in.
  constexpr int kChampSelectSeconds = 5;
  double worst_lock_in = 0;
  double rates = 0;
  for (int game = 0; game < games; ++game) {
    const char* champion = game % 2 == 0 ? "103" : "20";
    const size_t before_select = sim->Record().size();
    const auto select_start = Clock::now();
    if (!sim->Command("champ-select draft", &error)) {
      std::fprintf(stderr, "champ-select: %s\n", error.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kChampSelectSeconds) +
                                std::chrono::milliseconds(offset_ms(random)));
    long requests = 0;
    const std::vector<nlohmann::json> record = sim->Record();
    for (size_t i = before_select; i < record.size(); ++i) {
      if (record[i]["event"] == "request" && record[i]["server"] == "lcu") ++requests;
    }
    const double rate =
        requests / std::chrono::duration<double>(Clock::now() - select_start).count();
    rates += rate;

    const size_t first_line = sim_output.LineCount(Stream::kStdout);
    const auto locked = Clock::now();
    if (!sim->Command(std::string("lock-in ") + champion, &error)) {
      std::fprintf(stderr, "lock-in: %s\n", error.c_str());
      return 1;
    }
    auto patched = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu PATCH /lol-game-settings/v1/input-settings 200") !=
                 std::string::npos;
        },
        30s);
    if (!patched) {
      std::fprintf(stderr, "no PATCH during champion select\n%s\n", sim_output.Tail().c_str());
      return 1;
    }
    const double delay = std::chrono::duration<double, std::milli>(Clock::now() - locked).count();
    worst_lock_in = std::max(worst_lock_in, delay);
    std::printf(
        "draft %d (champion %s): %.2f requests/s in champion select; PATCH answered "
        "%.0f ms after the lock-in\n",
        game + 1, champion, rate, delay);
    if (!sim->Command(std::string("game ") + champion, &error) ||
        !orvik->WaitForLine(Stream::kStderr, "Game settings already in place", 30s) ||
        !sim->Command("end 0", &error) ||
        !orvik->WaitForLine(Stream::kStderr, "Game finished$", 30s) ||
        !orvik->WaitForLine(Stream::kStderr, "No game started$", 30s)) {
      std::fprintf(stderr, "the game did not go as planned: %s\n%s\n", error.c_str(),
                   orvik->Tail().c_str());
      return 1;
    }
  }
  std::printf(
      "lock-in: worst %.0f ms from the lock-in to the PATCH answered, over %d drafts; "
      "%.2f requests/s in champion select on average\n",
      worst_lock_in, games, rates / games);

  // 4. After the game.
  std::uniform_int_distribution<int> end_offset_ms(0, 9999);
  std::vector<double> back_delays;
  double worst_back_after_poll = 0;
  for (int game = 0; game < games_after; ++game) {
    if (!sim->Command("game 103", &error) ||
        !orvik->WaitForLine(Stream::kStderr, "Champion settings applied$", 30s) ||
        !orvik->WaitForLine(Stream::kStderr, "patch", 30s)) {
      std::fprintf(stderr, "the game did not start: %s\n%s\n", error.c_str(),
                   orvik->Tail().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(end_offset_ms(random)));
    const size_t first_line = sim_output.LineCount(Stream::kStdout);
    const auto ended = Clock::now();
    if (!sim->Command("end 0", &error)) {
      std::fprintf(stderr, "end: %s\n", error.c_str());
      return 1;
    }
    // The first session answered after the end with another phase: the
    // simulator answers 404 once the phase is None.
    auto polled = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu GET /lol-gameflow/v1/session 404") != std::string::npos;
        },
        30s);
    const auto poll_time = Clock::now();
    auto patched = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu PATCH /lol-game-settings/v1/input-settings 200") !=
                 std::string::npos;
        },
        30s);
    const auto patch_time = Clock::now();
    auto saved = sim_output.WaitForLineFrom(
        Stream::kStdout, first_line,
        [](const std::string& line) {
          return line.find("lcu POST /lol-game-settings/v1/save 204") != std::string::npos;
        },
        30s);
    const auto save_time = Clock::now();
    if (!polled || !patched || !saved) {
      std::fprintf(stderr, "the default did not go back\n%s\n", sim_output.Tail().c_str());
      return 1;
    }
    const double back = std::chrono::duration<double, std::milli>(patch_time - ended).count();
    const double after_poll =
        std::chrono::duration<double, std::milli>(patch_time - poll_time).count();
    const double save = std::chrono::duration<double, std::milli>(save_time - ended).count();
    back_delays.push_back(back);
    worst_back_after_poll = std::max(worst_back_after_poll, after_poll);
    std::printf(
        "after game %d: default back (PATCH answered) %.0f ms after the end, %.0f ms after the "
        "poll that saw it; saved to the account %.0f ms after the end\n",
        game + 1, back, after_poll, save);
    if (!orvik->WaitForLine(Stream::kStderr, "No game started$", 30s)) {
      std::fprintf(stderr, "orvik did not wait for the next game\n%s\n", orvik->Tail().c_str());
      return 1;
    }
  }
  if (!back_delays.empty()) {
    double sum = 0;
    for (double d : back_delays) sum += d;
    std::printf(
        "after the game: default back on average %.0f ms, at worst %.0f ms after the end; at "
        "worst %.0f ms after the poll that saw it, over %zu games\n",
        sum / back_delays.size(), *std::max_element(back_delays.begin(), back_delays.end()),
        worst_back_after_poll, back_delays.size());
  }
  std::printf("%ld TLS handshakes in all\n", CountRequests(*sim).handshakes);
  return 0;
}

}  // namespace
}  // namespace orvik::e2e

int main(int argc, char** argv) {
  const int idle_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int games = argc > 2 ? std::atoi(argv[2]) : 6;
  const int games_after = argc > 3 ? std::atoi(argv[3]) : 5;
  return orvik::e2e::Run(idle_seconds, games, games_after);
}
