// libFuzzer target for the client's event stream as it arrives: the input is
// the bytes a server sends after the opening handshake. They go through
// libwslay's client receive path (frames, fragments, control frames, the
// message size limit) and every whole text message through the WAMP
// decoder; the input is also decoded as one message by itself. Any input
// must be handled without a crash, and:
//  - a message that decodes gives an event whose record matches its
//    resource;
//  - no message over the limit reaches the decoder.
#include <wslay/wslay.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lolclient/wamp.h"

namespace {

using orvik::lolclient::DecodeWampMessage;
using orvik::lolclient::SessionEvent;

// Small, so that the limit is reached by inputs the fuzzer can make.
constexpr size_t kMaxMessage = 4096;

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

void Check(std::string_view text) {
  auto event = DecodeWampMessage(text);
  if (!event || !event->has_value()) return;
  const SessionEvent& e = **event;
  const bool wrong = e.resource == SessionEvent::Resource::kGameflow ? e.champSelect.has_value()
                                                                     : e.gameflow.has_value();
  if (wrong) std::abort();
}

ssize_t OnRecv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* user) {
  auto* feed = static_cast<Feed*>(user);
  if (feed->at == feed->size) {
    wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
    return -1;
  }
  // Odd-sized pieces, as a network delivers them.
  const size_t n = std::min({len, feed->size - feed->at, size_t{1} + feed->at % 7});
  std::memcpy(buf, feed->data + feed->at, n);
  feed->at += n;
  return static_cast<ssize_t>(n);
}

ssize_t OnSend(wslay_event_context_ptr, const uint8_t*, size_t len, int, void*) {
  return static_cast<ssize_t>(len);
}

int OnGenmask(wslay_event_context_ptr, uint8_t* buf, size_t len, void*) {
  std::memset(buf, 0x5a, len);
  return 0;
}

void OnMessage(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void*) {
  if (arg->opcode != WSLAY_TEXT_FRAME) return;
  if (arg->msg_length > kMaxMessage) std::abort();
  Check(std::string_view(reinterpret_cast<const char*>(arg->msg), arg->msg_length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Check(std::string_view(reinterpret_cast<const char*>(data), size));

  static const wslay_event_callbacks kCallbacks = {
      &OnRecv, &OnSend, &OnGenmask, nullptr, nullptr, nullptr, &OnMessage,
  };
  Feed feed{data, size};
  wslay_event_context_ptr ctx = nullptr;
  if (wslay_event_context_client_init(&ctx, &kCallbacks, &feed) != 0) return 0;
  wslay_event_config_set_max_recv_msg_length(ctx, kMaxMessage);
  while (feed.at < feed.size && wslay_event_get_read_enabled(ctx)) {
    if (wslay_event_recv(ctx) != 0) break;
    if (wslay_event_send(ctx) != 0) break;
  }
  wslay_event_context_free(ctx);
  return 0;
}
