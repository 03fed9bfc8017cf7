// A measured run of orvik's watcher against the simulated client, once
// following the client's event stream and once with the stream refused, so
// that it polls as it did before (not a test: it asserts nothing and prints
// figures).
//
// Each run starts a fresh simulator and orvik, then:
//  1. Idle: the client in the lobby for a given time (default 60 s), after
//     a few seconds to settle. Counts the requests orvik makes to the client
//     meanwhile (per minute; the session reads among them), and reports
//     orvik's CPU time over the window (utime + stime from /proc/<pid>/stat)
//     and its resident memory.
//  2. Lock-ins (default 20): each time a draft begins, an arbitrary 1 to 2 s
//     later (any moment of the poll cycle) the pick is locked in; the time
//     from just before the simulator is told to lock in until it prints that
//     it answered the PATCH of the set. Ahri (her own set) and Nunu &
//     Willump (the default set) alternate, so each lock-in changes the
//     client's settings. Then back to the lobby.
//  Peak resident memory (VmHWM) at the end of the run. With
//  ORVIK_MEASURE_SMAPS=FILE set, orvik's /proc/<pid>/smaps at that moment is
//  copied to FILE (which mappings the resident memory belongs to).
//
// The times include the pipes between this program and the simulator (well
// under a millisecond each way), so they are upper bounds.
//
// Usage: e2e_stream_measure [lock-ins] [idle seconds] [both|stream|poll]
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

struct Requests {
  long all = 0;            // to the local API, requests for the stream included
  long session_reads = 0;  // of the gameflow session
  long champ_select_reads = 0;
  long stream_requests = 0;  // upgrade requests for the stream
  long handshakes = 0;       // TLS handshakes since the simulator started
};

Requests CountRequests(const SimProcess& sim) {
  Requests counts;
  for (const nlohmann::json& line : sim.Requests("lcu")) {
    ++counts.all;
    const std::string path = line.value("path", "");
    if (line.value("websocket", false)) ++counts.stream_requests;
    if (path == "/lol-gameflow/v1/session") ++counts.session_reads;
    if (path == "/lol-champ-select/v1/session") ++counts.champ_select_reads;
    counts.handshakes = line.value("handshakes", 0L);
  }
  return counts;
}

struct Figures {
  const char* name = "";
  double idle_seconds = 0;
  Requests idle;  // in the idle window
  double idle_cpu = 0;
  long idle_rss_kb = 0;
  std::vector<double> lock_in_ms;
  long peak_kb = 0;
  long handshakes = 0;
};

bool Fail(const std::string& what, Process* process) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), process != nullptr ? process->Tail().c_str() : "");
  return false;
}

bool Measure(bool stream, int lock_ins, int idle_seconds, Figures* figures) {
  figures->name = stream ? "stream" : "polling";
  testutil::TempDir home;
  StoreMeasuredSets(home.path());

  std::string error;
  std::unique_ptr<SimProcess> sim = SimProcess::Start({}, &error);
  if (!sim) return Fail("simulator: " + error, nullptr);
  if (!stream && !sim->Command("stream refuse", &error)) return Fail(error, &sim->process());
  std::unique_ptr<Process> orvik = StartOrvik(OrvikEnvironment(sim.get(), home.path()), &error);
  if (!orvik) return Fail("orvik: " + error, nullptr);
  const char* source =
      stream ? "Following the client's event stream" : "The client's event stream is refused";
  if (!orvik->WaitForLine(Stream::kStderr, source, 60s) ||
      !orvik->WaitForLine(Stream::kStderr, "No game started$", 60s)) {
    return Fail("orvik did not start watching", orvik.get());
  }

  // 1. Idle in the lobby.
  if (!sim->Command("phase Lobby", &error)) return Fail(error, &sim->process());
  std::this_thread::sleep_for(3s);
  const Requests before = CountRequests(*sim);
  const double cpu_before = CpuSeconds(orvik->pid());
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const double cpu_after = CpuSeconds(orvik->pid());
  figures->idle_seconds = std::chrono::duration<double>(Clock::now() - idle_start).count();
  const Requests after = CountRequests(*sim);
  figures->idle = {after.all - before.all, after.session_reads - before.session_reads,
                   after.champ_select_reads - before.champ_select_reads,
                   after.stream_requests - before.stream_requests,
                   after.handshakes - before.handshakes};
  figures->idle_cpu = cpu_after - cpu_before;
  figures->idle_rss_kb = StatusKb(orvik->pid(), "VmRSS");

  // 2. Lock-ins.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> select_ms(1000, 1999);
  Process& printed = sim->process();
  for (int i = 0; i < lock_ins; ++i) {
    const bool ahri = i % 2 == 0;
    const std::string lock_in = std::string("lock-in ") + (ahri ? "103" : "20");
    if (!sim->Command("champ-select draft", &error)) return Fail(error, &printed);
    std::this_thread::sleep_for(std::chrono::milliseconds(select_ms(random)));
    const size_t log = orvik->LineCount(Stream::kStderr);
    const size_t first = sim->PrintedCount();
    const auto locked = Clock::now();
    if (!printed.WriteLine(lock_in)) return Fail("the simulator no longer reads", &printed);
    if (!sim->WaitForPrinted(first, "^sim: lcu PATCH /lol-game-settings/v1/input-settings 200",
                             30s)) {
      return Fail("no PATCH after " + lock_in, &printed);
    }
    figures->lock_in_ms.push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - locked).count());
    if (!sim->WaitForPrinted(first, "^sim: " + lock_in + "$", 30s) ||
        !orvik->WaitForLineFrom(
            Stream::kStderr, log,
            [](const std::string& line) {
              return line.find("at lock-in: confirmed") != std::string::npos;
            },
            30s) ||
        !sim->Command("phase Lobby", &error)) {
      return Fail("the lock-in did not go as planned: " + error, orvik.get());
    }
  }
  figures->peak_kb = StatusKb(orvik->pid(), "VmHWM");
  if (const char* smaps = std::getenv("ORVIK_MEASURE_SMAPS")) {
    // Read as a stream: /proc files have no size to copy by.
    std::ifstream in("/proc/" + std::to_string(orvik->pid()) + "/smaps");
    std::ofstream(smaps) << in.rdbuf();
  }
  figures->handshakes = CountRequests(*sim).handshakes;
  (void)orvik->WriteLine("exit");
  (void)orvik->Wait(30s);
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void Print(const Figures& f) {
  const double per_minute = 60.0 / f.idle_seconds;
  std::printf("%s, idle in the lobby for %.1f s:\n", f.name, f.idle_seconds);
  std::printf(
      "  %.1f requests/min to the client (gameflow session %.1f, champion select %.1f, stream "
      "openings %.1f); %ld TLS handshakes\n",
      f.idle.all * per_minute, f.idle.session_reads * per_minute,
      f.idle.champ_select_reads * per_minute, f.idle.stream_requests * per_minute,
      f.idle.handshakes);
  std::printf("  cpu %.3f s (%.3f%% of one core), rss %ld kB\n", f.idle_cpu,
              100.0 * f.idle_cpu / f.idle_seconds, f.idle_rss_kb);
  std::printf(
      "%s, lock-in to PATCH answered over %zu lock-ins: min %.1f ms, median %.1f ms, "
      "worst %.1f ms\n",
      f.name, f.lock_in_ms.size(), Percentile(f.lock_in_ms, 0), Percentile(f.lock_in_ms, 0.5),
      Percentile(f.lock_in_ms, 1));
  std::printf("  each (ms):");
  for (double ms : f.lock_in_ms) std::printf(" %.1f", ms);
  std::printf("\n%s: peak rss (VmHWM) %ld kB; %ld TLS handshakes in all\n", f.name, f.peak_kb,
              f.handshakes);
  std::fflush(stdout);
}

int Run(int lock_ins, int idle_seconds, const std::string& which) {
  if (!HaveOrvik()) {
    std::fprintf(stderr, "the build has no orvik program\n");
    return 2;
  }
  for (bool stream : {true, false}) {
    if (which != "both" && which != (stream ? "stream" : "poll")) continue;
    Figures figures;
    if (!Measure(stream, lock_ins, idle_seconds, &figures)) return 1;
    Print(figures);
  }
  return 0;
}

}  // namespace
}  // namespace orvik::e2e

int main(int argc, char** argv) {
  const int lock_ins = argc > 1 ? std::atoi(argv[1]) : 20;
  const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const std::string which = argc > 3 ? argv[3] : "both";
  return orvik::e2e::Run(lock_ins, idle_seconds, which);
}
