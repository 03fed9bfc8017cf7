// The cost of one discovery probe's parts: walking /proc, spawning a listing
// program, and searching a listing for the port and the password.
#include <benchmark/benchmark.h>

#include <string>

#include "discovery/discovery.h"
#include "platform/proc_listing.h"
#include "platform/run_program.h"

namespace {

void BM_ProcListing(benchmark::State& state) {
  for (auto _ : state) {
    auto listing = orvik::platform::ListProcessCommandLines("LeagueClientUx");
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(BM_ProcListing)->Unit(benchmark::kMicrosecond);

void BM_RunProgram(benchmark::State& state) {
  for (auto _ : state) {
    auto output = orvik::platform::RunProgram("true", {});
    benchmark::DoNotOptimize(output);
  }
}
BENCHMARK(BM_RunProgram)->Unit(benchmark::kMicrosecond);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTokenChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// A wmic answer in the shape of a real client's command line, with the
// password last.
std::string WmicListing() {
  std::string line = "CommandLine\r\n\"C:/Riot Games/League of Legends/LeagueClientUx.exe\"";
  for (int i = 0; i < 30; ++i) line += " \"--some-option-" + std::to_string(i) + "=value\"";
  line += " \"--app-port=50123\" \"--install-directory=C:/Riot Games/League of Legends\"";
  line += " \"--remoting-auth-token=AbCdEfGhIjKlMnOpQrStUv\"\r\n";
  return line;
}

void BM_FindPortAndPassword(benchmark::State& state) {
  const std::string listing = WmicListing();
  std::string port, token;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        orvik::discovery::FindArgument(listing, "--app-port=", &IsDigit, &port));
    benchmark::DoNotOptimize(
        orvik::discovery::FindArgument(listing, "--remoting-auth-token=", &IsTokenChar, &token));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * listing.size() * 2));
}
BENCHMARK(BM_FindPortAndPassword);

}  // namespace

BENCHMARK_MAIN();
