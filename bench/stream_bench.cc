// The cost of one event of the client's event stream, on the frames of a real
// ranked draft as the live client pushed them (../shared/testdata/lcu/
// champ-select-events.draft.json, 45 WAMP event frames, most about 9 KB):
//   - Decode: DecodeWampMessage of the largest frame (the champion-select
//     session during the picks), and of every frame of the draft in turn;
//   - Receive: the largest frame received over a TLS WebSocket on the
//     loopback interface (TLS, framing, the message's copy), taken from the
//     test server one by one as the watcher takes them; its CPU time is this
//     thread's, the server's is not counted;
//   - Event: both, which is what one event costs the watcher's stream.
// Run a Release build: build/<dir>/bench/stream_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/https_server_for_test.h"
#include "http/websocket.h"
#include "http/websocket_server_for_test.h"
#include "lolclient/wamp.h"

namespace {

using orvik::http::WebSocket;
using orvik::testing::WebSocketTestServer;

// The draft's frames as the client sends them (compact JSON text), read once.
const std::vector<std::string>& DraftFrames() {
  static const std::vector<std::string> frames = [] {
    const std::string path =
        std::string(ORVIK_SHARED_TESTDATA_DIR) + "/lcu/champ-select-events.draft.json";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (content.str().empty()) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      std::exit(1);
    }
    const nlohmann::json draft = nlohmann::json::parse(content.str());
    std::vector<std::string> out;
    for (const nlohmann::json& entry : draft.at("frames")) {
      out.push_back(entry.at("frame").dump());
    }
    return out;
  }();
  return frames;
}

const std::string& LargestFrame() {
  static const std::string largest = [] {
    std::string best;
    for (const std::string& frame : DraftFrames()) {
      if (frame.size() > best.size()) best = frame;
    }
    return best;
  }();
  return largest;
}

void Decode(benchmark::State& state, const std::string& frame) {
  const orvik::Result<std::optional<orvik::lolclient::SessionEvent>> event =
      orvik::lolclient::DecodeWampMessage(frame);
  if (!event || !event->has_value()) {
    state.SkipWithError("the frame does not decode to an event");
    return;
  }
  benchmark::DoNotOptimize(event);
}

void BM_DecodeLargestFrame(benchmark::State& state) {
  const std::string& frame = LargestFrame();
  for (auto _ : state) Decode(state, frame);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecodeLargestFrame);

void BM_DecodeEveryFrameOfTheDraft(benchmark::State& state) {
  const std::vector<std::string>& frames = DraftFrames();
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& frame : frames) {
      const auto event = orvik::lolclient::DecodeWampMessage(frame);
      benchmark::DoNotOptimize(event);
      bytes += frame.size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_DecodeEveryFrameOfTheDraft);

// One unmasked text frame as a server sends it.
std::string TextFrame(const std::string& payload) {
  std::string frame(1, static_cast<char>(0x81));
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += static_cast<char>(126);
    frame += static_cast<char>((payload.size() >> 8) & 0xFF);
    frame += static_cast<char>(payload.size() & 0xFF);
  }
  return frame + payload;
}

// Receives the largest frame again and again from a test server that sends
// batches of it; with `decode`, each is decoded as the watcher's stream does.
void Receive(benchmark::State& state, bool decode) {
  constexpr int kBatch = 64;
  const std::string& frame = LargestFrame();
  WebSocketTestServer server(ORVIK_TESTDATA_DIR "/certs", "server");
  orvik::http::WebSocketOptions options;
  options.trust =
      orvik::http::Trust::Anchor(orvik::testing::ReadTestFile(ORVIK_TESTDATA_DIR "/certs/ca.pem"));
  options.protocol = "wamp";
  orvik::Result<std::unique_ptr<WebSocket>> socket =
      WebSocket::Connect("wss://127.0.0.1:" + server.port_text() + "/", options);
  if (!socket) {
    state.SkipWithError(socket.error().message().c_str());
    return;
  }
  std::string batch;
  for (int i = 0; i < kBatch; ++i) batch += TextFrame(frame);
  int left = 0;
  for (auto _ : state) {
    if (left == 0) {
      state.PauseTiming();
      server.SendRaw(batch);
      left = kBatch;
      state.ResumeTiming();
    }
    orvik::Result<std::optional<std::string>> got = (*socket)->Receive(std::chrono::seconds(10));
    if (!got || !got->has_value()) {
      state.SkipWithError("no message");
      return;
    }
    --left;
    if (decode) Decode(state, **got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size()));
}

void BM_ReceiveLargestFrame(benchmark::State& state) { Receive(state, false); }
void BM_ReceiveAndDecodeLargestFrame(benchmark::State& state) { Receive(state, true); }
BENCHMARK(BM_ReceiveLargestFrame);
BENCHMARK(BM_ReceiveAndDecodeLargestFrame);

}  // namespace

BENCHMARK_MAIN();
