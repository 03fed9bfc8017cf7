// Throughput of reading the game client's and the static-data service's
// answers into the program's records, beside nlohmann::json's parse of the
// same bytes (a generic tree only):
//   - each real gameflow session decoded into the full Game record;
//   - the real champion catalogue (156 KB) decoded into the champion list
//     and built into the champion map (every entry re-encoded canonically and
//     decoded leniently into a Champion).
// Run a Release build: build/<dir>/bench/lol_bench
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bench/testdata_file.h"
#include "datadragon/datadragon.h"
#include "game/game.h"
#include "json/record.h"

namespace {

using orvik::bench::LoadTestdata;
using orvik::json::Mode;

void Fail(benchmark::State& state, const orvik::Error& error) {
  state.SkipWithError(error.message().c_str());
}

void SessionToGame(benchmark::State& state, const char* file) {
  const std::string& bytes = LoadTestdata(file);
  for (auto _ : state) {
    orvik::game::Game game;
    orvik::Status status = orvik::json::DecodeRecord(bytes, Mode::kStream, &game);
    if (!status) return Fail(state, status.error());
    benchmark::DoNotOptimize(game);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void CatalogueToChampionMap(benchmark::State& state) {
  const std::string& bytes = LoadTestdata("ddragon/champion.json");
  for (auto _ : state) {
    orvik::datadragon::models::ChampionListUnformatted list;
    orvik::Status status = orvik::json::DecodeRecord(bytes, Mode::kStream, &list);
    if (!status) return Fail(state, status.error());
    orvik::Result<orvik::datadragon::ChampionMap> map = orvik::datadragon::BuildChampionMap(list);
    if (!map) return Fail(state, map.error());
    if (map->size() != 170) return state.SkipWithError("expected 170 champions");
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void NlohmannParse(benchmark::State& state, const char* file) {
  const std::string& bytes = LoadTestdata(file);
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

constexpr char kEndOfGame[] = "lcu/gameflow-session.endofgame-430.json";
constexpr char kAram[] = "lcu/gameflow-session.inprogress-aram-450.json";
constexpr char kUrf[] = "lcu/gameflow-session.inprogress-urf-1900.json";

BENCHMARK_CAPTURE(SessionToGame, endofgame_430, kEndOfGame);
BENCHMARK_CAPTURE(NlohmannParse, endofgame_430, kEndOfGame);
BENCHMARK_CAPTURE(SessionToGame, inprogress_aram_450, kAram);
BENCHMARK_CAPTURE(NlohmannParse, inprogress_aram_450, kAram);
BENCHMARK_CAPTURE(SessionToGame, inprogress_urf_1900, kUrf);
BENCHMARK_CAPTURE(NlohmannParse, inprogress_urf_1900, kUrf);
BENCHMARK(CatalogueToChampionMap);
BENCHMARK_CAPTURE(NlohmannParse, champion_json, "ddragon/champion.json");

}  // namespace

BENCHMARK_MAIN();
