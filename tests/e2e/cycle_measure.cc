// A measured run of orvik while a pass of its client cycle keeps failing
// (not a test: it asserts nothing and prints figures).
//
// For each persistent failure below, orvik runs against the simulated client
// for a given time (default 60 s) and the run reports how many passes it
// made (each logs the failure once), the static-data requests the simulator
// answered, orvik's log lines, and its CPU time over the window:
//   ddragon-closed    the static-data service at a closed port
//
// Usage: e2e_cycle_measure [seconds] [failure...]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

struct Failure {
  const char* name;
  const char* logged;  // the line each failing pass writes
};

constexpr Failure kFailures[] = {
    {"ddragon-closed", "unable to get most recent datadragon version: "},
};

size_t CountMatching(const std::vector<std::string>& lines, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.find(text) != std::string::npos;
  return n;
}

int Measure(const Failure& failure, int seconds) {
  testutil::TempDir home;
  const std::string dir = home.Join("Documents/OrvikData");
  std::filesystem::create_directories(dir);
  const std::string name = failure.name;
  testutil::WriteFile(dir + "/default.json", R"({"GameEvents":{}})");

  std::string error;
  std::unique_ptr<SimProcess> sim = SimProcess::Start({}, &error);
  if (!sim) {
    std::fprintf(stderr, "simulator: %s\n", error.c_str());
    return 1;
  }
  Environment env = OrvikEnvironment(sim.get(), home.path());
  if (name == "ddragon-closed") env["ORVIK_DDRAGON_URL"] = "https://127.0.0.1:1/";
  std::unique_ptr<Process> orvik = StartOrvik(env, &error);
  if (!orvik || !orvik->WaitForLine(Stream::kStderr, failure.logged, 60s)) {
    std::fprintf(stderr, "%s: the failure did not show: %s\n%s\n", failure.name, error.c_str(),
                 orvik ? orvik->Tail().c_str() : "");
    return 1;
  }

  // The window begins with the first failing pass.
  const double cpu_before = CpuSeconds(orvik->pid());
  const auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = CpuSeconds(orvik->pid()) - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();

  const std::vector<std::string> log = orvik->Lines(Stream::kStderr);
  long versions = 0, catalogues = 0;
  for (const auto& line : sim->Record()) {
    if (line["event"] != "request" || line["server"] != "ddragon") continue;
    const std::string path = line["path"];
    if (path == "/api/versions.json") ++versions;
    if (path.find("/champion.json") != std::string::npos) ++catalogues;
  }
  std::printf(
      "%s, %.1f s: %zu failing passes, %zu log lines, static-data requests: %ld "
      "versions.json, %ld champion.json; cpu %.3f s (%.3f%% of one core)\n",
      failure.name, wall, CountMatching(log, failure.logged), log.size(), versions, catalogues, cpu,
      100.0 * cpu / wall);
  return 0;
}

}  // namespace
}  // namespace orvik::e2e

int main(int argc, char** argv) {
  using namespace orvik::e2e;
  if (!HaveOrvik()) {
    std::fprintf(stderr, "the build has no orvik program\n");
    return 2;
  }
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  int status = 0;
  for (const Failure& failure : kFailures) {
    bool chosen = argc <= 2;
    for (int i = 2; i < argc; ++i) chosen |= std::string(argv[i]) == failure.name;
    if (chosen) status |= Measure(failure, seconds);
  }
  return status;
}
