// Throughput of the JSON module on real answers, beside nlohmann::json's
// parse of the same bytes:
//   - the champion catalogue (156 KB) decoded to generic values, and encoded
//     canonically;
//   - one gameflow session decoded into the full Game record, and generically.
// Run a Release build: build/<dir>/bench/json_bench
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "bench/testdata_file.h"
#include "game/game.h"
#include "json/parse.h"
#include "json/record.h"
#include "json/writer.h"

namespace {

using orvik::bench::LoadTestdata;
using orvik::json::Mode;

constexpr char kChampions[] = "ddragon/champion.json";
constexpr char kSession[] = "lcu/gameflow-session.inprogress-aram-450.json";

void ParseGeneric(benchmark::State& state, const char* file) {
  // The reference points into the loader's cache, so the file is read before timing starts and is
  // not copied.
  const std::string& bytes = LoadTestdata(file);
  for (auto _ : state) {
    // The value lives for one iteration, so freeing its tree is timed along with the parse, here
    // and in ParseNlohmann.
    orvik::Result<orvik::json::Value> value = orvik::json::Parse(bytes, Mode::kStream);
    if (!value) state.SkipWithError(value.error().message().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void ParseNlohmann(benchmark::State& state, const char* file) {
  const std::string& bytes = LoadTestdata(file);
  for (auto _ : state) {
    // Throws on malformed input instead of returning an error, hence no check here.
    nlohmann::json value = nlohmann::json::parse(bytes);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void EncodeCanonical(benchmark::State& state, const char* file) {
  // Parsed once outside the loop, so that only the encoding is timed.
  orvik::Result<orvik::json::Value> value = orvik::json::Parse(LoadTestdata(file), Mode::kStream);
  size_t size = 0;
  for (auto _ : state) {
    orvik::Result<std::string> text = orvik::json::Encode(*value);
    size = text->size();
    benchmark::DoNotOptimize(text);
  }
  // Counts the bytes written, not those of the file, so this rate differs in basis from the parse
  // rates when the canonical text has another length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void DecodeGameRecord(benchmark::State& state, const char* file) {
  const std::string& bytes = LoadTestdata(file);
  for (auto _ : state) {
    // A fresh record each time keeps one decode's fields out of the next; building and freeing it
    // is part of the time.
    orvik::game::Game game;
    orvik::Status status = orvik::json::DecodeRecord(bytes, Mode::kStream, &game);
    if (!status) state.SkipWithError(status.error().message().c_str());
    benchmark::DoNotOptimize(game);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The second argument ends the reported name, as in ParseGeneric/champions; equal endings mean the
// same input bytes.
BENCHMARK_CAPTURE(ParseGeneric, champions, kChampions);
BENCHMARK_CAPTURE(ParseNlohmann, champions, kChampions);
BENCHMARK_CAPTURE(EncodeCanonical, champions, kChampions);
BENCHMARK_CAPTURE(DecodeGameRecord, session, kSession);
BENCHMARK_CAPTURE(ParseGeneric, session, kSession);
BENCHMARK_CAPTURE(ParseNlohmann, session, kSession);

}  // namespace

BENCHMARK_MAIN();
