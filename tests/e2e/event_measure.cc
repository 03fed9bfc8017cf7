// A measured run of what one event of the client's stream costs the orvik
// program: the frames of a real ranked draft replayed over the simulated
// client's event stream (not a test: it asserts nothing and prints figures).
//
// A fresh simulator and orvik; the client in a draft champion select,
// orvik following its stream. Then, for each frame measured:
//  1. Quiet: orvik's CPU time (utime + stime from /proc/<pid>/stat) over as
//     long as the replay lasts, with no frame sent: what it spends anyway.
//  2. Replay: the frame sent `count` times, `gap` ms apart (the simulator's
//     "replay" command), and a second to take the last ones; orvik's CPU
//     time over the same span.
// The cost of an event is (replay - quiet) / count.
//
// The frames: "bans", the largest frame of the bans (the player has nothing
// to do), and "picked", the largest frame once the player's champion is
// locked in (the watcher has its set in place and must see that nothing
// changed); each about 9 KB.
//
// Usage: e2e_event_measure [frames file] [count] [gap ms]
// (default: ../shared/testdata/lcu/champ-select-events.draft.json beside
// the repository, 2000 frames, 2 ms apart).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/orvik.h"
#include "tests/e2e/process.h"
#include "tests/e2e/sim_process.h"
#include "testutil/temp_dir.h"

namespace orvik::e2e {
namespace {

using namespace std::chrono_literals;

struct Frame {
  const char* name;
  int index = -1;
  size_t bytes = 0;
};

// The largest frame of the bans and the largest after the lock-in.
bool PickFrames(const std::string& path, Frame* bans, Frame* picked) {
  std::ifstream in(path, std::ios::binary);
  const nlohmann::json draft = nlohmann::json::parse(in, nullptr, false);
  if (!draft.is_object() || !draft.contains("frames")) return false;
  int index = 0;
  for (const nlohmann::json& entry : draft["frames"]) {
    const nlohmann::json& event = entry["frame"][2];
    const nlohmann::json& data = event["data"];
    const size_t bytes = entry["frame"].dump().size();
    if (event.value("eventType", "") == "Update" && data.is_object()) {
      const int64_t me = data.value("localPlayerCellId", -1);
      bool locked = false;
      for (const nlohmann::json& player : data.value("myTeam", nlohmann::json::array())) {
        if (player.value("cellId", -2) == me && player.value("championId", 0) != 0) locked = true;
      }
      const bool during_bans = data["timer"].value("phase", "") == "BAN_PICK" &&
                               data.value("localPlayerCellId", -1) >= 0 && !locked;
      Frame* frame = locked ? picked : during_bans ? bans : nullptr;
      if (frame != nullptr && bytes > frame->bytes) {
        frame->index = index;
        frame->bytes = bytes;
      }
    }
    ++index;
  }
  return bans->index >= 0 && picked->index >= 0;
}

bool Fail(const std::string& what, Process* process) {
  std::fprintf(stderr, "%s\n%s\n", what.c_str(), process != nullptr ? process->Tail().c_str() : "");
  return false;
}

bool Run(const std::string& path, int count, int gap_ms) {
  Frame bans{"bans"}, picked{"picked"};
  if (!PickFrames(path, &bans, &picked)) return Fail("no draft frames in " + path, nullptr);

  testutil::TempDir home;
  StoreMeasuredSets(home.path());
  std::string error;
  std::unique_ptr<SimProcess> sim = SimProcess::Start({}, &error);
  if (!sim) return Fail("simulator: " + error, nullptr);
  std::unique_ptr<Process> orvik = StartOrvik(OrvikEnvironment(sim.get(), home.path()), &error);
  if (!orvik) return Fail("orvik: " + error, nullptr);
  if (!orvik->WaitForLine(Stream::kStderr, "Following the client's event stream", 60s) ||
      !orvik->WaitForLine(Stream::kStderr, "No game started$", 60s)) {
    return Fail("orvik did not start watching", orvik.get());
  }
  if (!sim->Command("champ-select draft", &error)) return Fail(error, &sim->process());
  if (!sim->WaitUntilSubscribed(0, 30s)) {
    return Fail("orvik did not follow champion select", orvik.get());
  }
  std::this_thread::sleep_for(3s);

  const auto span = std::chrono::milliseconds(static_cast<int64_t>(count) * gap_ms) + 1s;
  std::printf("orvik's CPU per event, %d frames %d ms apart, quiet time subtracted:\n", count,
              gap_ms);
  for (const Frame& frame : {bans, picked}) {
    const double quiet_before = CpuSeconds(orvik->pid());
    std::this_thread::sleep_for(span);
    const double quiet = CpuSeconds(orvik->pid()) - quiet_before;

    const size_t requests_before = sim->Requests("lcu").size();
    const CpuTimes before = ProcessCpuTimes(orvik->pid());
    const std::string replay = "replay " + path + " " + std::to_string(count) + " " +
                               std::to_string(gap_ms) + " " + std::to_string(frame.index);
    const auto start = std::chrono::steady_clock::now();
    if (!sim->Command(replay, &error, std::chrono::milliseconds(count * gap_ms) + 60s)) {
      return Fail(error, &sim->process());
    }
    std::this_thread::sleep_until(start + span);
    const CpuTimes after = ProcessCpuTimes(orvik->pid());
    const double spent = (after.user + after.system) - (before.user + before.system);
    const size_t requests = sim->Requests("lcu").size() - requests_before;
    std::printf(
        "  %-6s (frame %2d, %zu bytes): %.1f us (replay %.3f s of CPU: user %.3f s, system %.3f "
        "s; quiet %.3f s; %zu requests to the client meanwhile)\n",
        frame.name, frame.index, frame.bytes, (spent - quiet) * 1e6 / count, spent,
        after.user - before.user, after.system - before.system, quiet, requests);
  }
  std::printf("peak rss (VmHWM) %ld kB\n", StatusKb(orvik->pid(), "VmHWM"));
  std::fflush(stdout);
  (void)orvik->WriteLine("exit");
  (void)orvik->Wait(30s);
  return true;
}

}  // namespace
}  // namespace orvik::e2e

int main(int argc, char** argv) {
  if (!orvik::e2e::HaveOrvik()) {
    std::fprintf(stderr, "the build has no orvik program\n");
    return 2;
  }
  const std::string path =
      argc > 1
          ? argv[1]
          : orvik::e2e::TestdataDir() + "/../../shared/testdata/lcu/champ-select-events.draft.json";
  const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int gap_ms = argc > 3 ? std::atoi(argv[3]) : 2;
  if (count <= 0 || gap_ms < 0) {
    std::fprintf(stderr, "usage: e2e_event_measure [frames file] [count] [gap ms]\n");
    return 2;
  }
  return orvik::e2e::Run(path, count, gap_ms) ? 0 : 1;
}
