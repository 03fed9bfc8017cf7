// A change of the default reaching the saved sets: the real input-settings
// document (testdata/lcu/input-settings.json, 220 settings) as the default,
// and one set for each champion of the real catalogue (170), each with
// three spell keys of its own and, for every fifth, its own camera-lock key.
// Each iteration saves a default that differs in the camera-lock key, so the
// step reads every set, records itself, keeps each changed file in the
// history and writes the 136 sets that follow it (every fifth keeps its own
// key). The files go
// to a temporary folder (fsync included, as in use).
// Run a Release build: build/<dir>/bench/defaults_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/testdata_file.h"
#include "defaults/step.h"
#include "gamesettings/gamesettings.h"
#include "json/parse.h"
#include "settingsdb/settingsdb.h"
#include "testutil/temp_dir.h"

namespace {

using orvik::gamesettings::GameSettings;

void Fail(benchmark::State& state, const std::string& message) {
  state.SkipWithError(message.c_str());
}

std::vector<std::string> ChampionNames() {
  std::vector<std::string> names;
  orvik::Result<orvik::json::Value> catalogue = orvik::json::Parse(
      orvik::bench::LoadTestdata("ddragon/champion.json"), orvik::json::Mode::kWholeText);
  if (!catalogue || !catalogue->is_object()) return names;
  auto data = catalogue->as_object().find("data");
  if (data == catalogue->as_object().end() || !data->second.is_object()) return names;
  for (const auto& [id, champion] : data->second.as_object()) {
    if (!champion.is_object()) continue;
    auto name = champion.as_object().find("name");
    if (name != champion.as_object().end() && name->second.is_string()) {
      names.push_back(name->second.as_string());
    }
  }
  return names;
}

void SetKey(GameSettings* settings, const char* setting, const std::string& value) {
  (*(*settings)["GameEvents"])[setting] = orvik::json::Value(value);
}

void DefaultReachesEverySet(benchmark::State& state) {
  orvik::Result<std::optional<GameSettings>> base = orvik::gamesettings::DecodeGameSettings(
      orvik::bench::LoadTestdata("lcu/input-settings.json"), orvik::json::Mode::kWholeText);
  if (!base || !base->has_value()) return Fail(state, "cannot read input-settings.json");
  const std::vector<std::string> names = ChampionNames();
  if (names.size() != 170) return Fail(state, "the catalogue does not hold 170 champions");

  orvik::testutil::TempDir home;
  orvik::settingsdb::Environment env;
  env.getenv = [](const char*) { return std::nullopt; };
  env.home_directory = [&home]() -> orvik::Result<std::string> { return home.path(); };
  env.out = std::tmpfile();
  orvik::Result<std::shared_ptr<orvik::settingsdb::SettingsDB>> db =
      orvik::settingsdb::NewSettingsDB(orvik::opsys::Linux(), env);
  std::fclose(env.out);
  if (!db) return Fail(state, db.error().message());

  GameSettings defaults = **base;
  if (!(*db)->PutDefaultSettings(defaults)) return Fail(state, "cannot store the default");
  const char* keys[] = {"[q]", "[w]", "[e]", "[r]", "[t]", "[z]"};
  for (size_t i = 0; i < names.size(); ++i) {
    GameSettings set = defaults;
    SetKey(&set, "evtCastSpell1", keys[i % 6]);
    SetKey(&set, "evtCastSpell2", keys[(i + 1) % 6]);
    SetKey(&set, "evtCastSpell3", keys[(i + 2) % 6]);
    if (i % 5 == 0) SetKey(&set, "evtCameraLockToggle", "[F9]");
    if (!(*db)->PutSettings(names[i], set)) return Fail(state, "cannot store " + names[i]);
  }

  const std::string lock[] = {"[y]", "[Button 5]"};
  size_t followed = 0;
  int round = 0;
  for (auto _ : state) {
    SetKey(&defaults, "evtCameraLockToggle", lock[round++ % 2]);
    orvik::Result<orvik::defaults::StepReport> report =
        orvik::defaults::SaveDefault(**db, defaults);
    if (!report) return Fail(state, report.error().message());
    followed = report->followed.size();
  }
  state.counters["sets_followed"] = static_cast<double>(followed);
}
BENCHMARK(DefaultReachesEverySet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
