#include "http/websocket.h"

#include <curl/curl.h>
#include <wslay/wslay.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <random>

#include "base/deadline.h"
#include "http/curl_connection.h"
#include "http/websocket_accept.h"
#include "platform/signals.h"
#include "platform/socket_wait.h"

namespace orvik::http {
namespace {

using Clock = std::chrono::steady_clock;
using internal::EqualsIgnoreCase;
using Outcome = platform::SocketWaiter::Outcome;

// Received messages waiting for Receive: past this many bytes nothing more
// is read from the connection until they are taken, so a server that sends
// faster than the caller takes cannot grow memory without bound.
constexpr size_t kQueueLimit = 4u << 20;

// What each received message costs beside its text (the string and its
// place in the queue), counted against kQueueLimit: a stream of empty or
// tiny messages fills the queue as surely as a stream of large ones.
constexpr size_t kMessageCost = 64;

// How long the last frames (a close frame, or the answer to one) may take
// to go out when the connection ends.
constexpr std::chrono::milliseconds kCloseTimeout{1000};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Whether the comma-separated list `value` holds `token`, without regard to
// case ("keep-alive, Upgrade" holds "upgrade").
bool ListHolds(std::string_view value, std::string_view token) {
  while (true) {
    const size_t comma = value.find(',');
    if (EqualsIgnoreCase(Trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// The parts of a ws:// or wss:// address that the connection needs.
struct Address {
  std::string transport_url;  // what curl connects to: https://host:port/
  std::string host;           // the Host header's value
  std::string target;         // path and query of the request line
};

Result<Address> ParseAddress(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return Errorf("out of memory");
  std::unique_ptr<CURLU, void (*)(CURLU*)> guard(parsed, &curl_url_cleanup);
  if (CURLUcode rc = curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return Errorf("%s", curl_url_strerror(rc));
  }
  // A part, or nothing when the address has none.
  auto get = [&](CURLUPart part) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed, part, &text, 0) != CURLUE_OK) return std::nullopt;
    std::optional<std::string> out(std::in_place, text);
    curl_free(text);
    return out;
  };
  const std::optional<std::string> scheme = get(CURLUPART_SCHEME);
  if (!scheme) return Errorf("missing scheme");
  if (*scheme != "wss" && *scheme != "ws") {
    return Errorf("unsupported protocol scheme \"%s\"", *scheme);
  }
  const std::optional<std::string> host = get(CURLUPART_HOST);
  if (!host) return Errorf("missing host");
  const std::optional<std::string> port = get(CURLUPART_PORT);
  const std::optional<std::string> path = get(CURLUPART_PATH);
  const std::optional<std::string> query = get(CURLUPART_QUERY);
  Address address;
  address.host = port ? fmt::format("{}:{}", *host, *port) : *host;
  address.transport_url =
      fmt::format("{}://{}/", *scheme == "wss" ? "https" : "http", address.host);
  address.target = fmt::format("{}{}{}", path && !path->empty() ? *path : "/", query ? "?" : "",
                               query ? *query : "");
  return address;
}

}  // namespace

struct WebSocket::Impl {
  ~Impl() {
    Shutdown();
    if (ctx != nullptr) wslay_event_context_free(ctx);
  }

  // Sends all of `data` before `deadline`, for the opening request.
  Status SendAll(std::string_view data, Clock::time_point deadline) {
    platform::ScopedSigpipeBlock no_sigpipe;
    while (!data.empty()) {
      size_t sent = 0;
      const CURLcode rc = curl_easy_send(curl, data.data(), data.size(), &sent);
      if (rc == CURLE_OK) {
        data.remove_prefix(sent);
        continue;
      }
      if (rc != CURLE_AGAIN) return Errorf("%s: %s", what, curl_easy_strerror(rc));
      if (Status waited = WaitFor(false, true, deadline, false); !waited) return waited;
    }
    return OkStatus();
  }

  // Reads the answer's header block; what follows it is kept for the
  // frames. Returns the header block without its closing empty line.
  Result<std::string> ReadAnswer(Clock::time_point deadline) {
    std::string answer;
    char buffer[4096];
    while (true) {
      const size_t end = answer.find("\r\n\r\n");
      if (end != std::string::npos && end + 4 <= kMaxHandshakeAnswer) {
        pending = answer.substr(end + 4);
        answer.resize(end);
        return answer;
      }
      if (answer.size() >= kMaxHandshakeAnswer) {
        return Errorf("%s: handshake answer larger than %d bytes", what, kMaxHandshakeAnswer);
      }
      size_t got = 0;
      const CURLcode rc = curl_easy_recv(curl, buffer, sizeof(buffer), &got);
      if (rc == CURLE_AGAIN) {
        if (Status waited = WaitFor(true, false, deadline, false); !waited) return waited.error();
        continue;
      }
      if (rc != CURLE_OK) return Errorf("%s: %s", what, curl_easy_strerror(rc));
      if (got == 0) return Errorf("%s: connection closed during the handshake", what);
      answer.append(buffer, got);
    }
  }

  // Checks the answer to the opening request whose key was `key`.
  Status CheckAnswer(std::string_view answer, std::string_view key,
                     std::string_view protocol) const {
    const size_t line_end = answer.find("\r\n");
    const std::string_view status_line = answer.substr(0, line_end);
    const size_t space = status_line.find(' ');
    if (status_line.substr(0, 5) != "HTTP/" || space == std::string_view::npos) {
      return Errorf("%s: handshake refused: not an HTTP answer", what);
    }
    const std::string_view status = Trim(status_line.substr(space + 1));
    if (status.substr(0, 3) != "101" || (status.size() > 3 && status[3] != ' ')) {
      return Errorf("%s: handshake refused: %s", what, std::string(status));
    }
    std::string_view upgrade, connection, accept, chosen;
    bool has_protocol = false;
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view() : answer.substr(line_end + 2);
    while (!rest.empty()) {
      const size_t end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = Trim(line.substr(0, colon));
      const std::string_view value = Trim(line.substr(colon + 1));
      if (EqualsIgnoreCase(name, "Upgrade")) upgrade = value;
      if (EqualsIgnoreCase(name, "Connection")) connection = value;
      if (EqualsIgnoreCase(name, "Sec-WebSocket-Accept")) accept = value;
      if (EqualsIgnoreCase(name, "Sec-WebSocket-Protocol")) {
        chosen = value;
        has_protocol = true;
      }
    }
    if (!EqualsIgnoreCase(upgrade, "websocket") || !ListHolds(connection, "upgrade")) {
      return Errorf("%s: handshake refused: no upgrade to websocket", what);
    }
    Result<std::string> expected = WebSocketAccept(key);
    if (!expected) return Errorf("%s: %s", what, expected.error().message());
    if (accept != *expected) {
      return Errorf("%s: handshake refused: wrong Sec-WebSocket-Accept \"%s\"", what,
                    std::string(accept));
    }
    if (has_protocol && chosen != protocol) {
      return Errorf("%s: handshake refused: subprotocol \"%s\" was not asked for", what,
                    std::string(chosen));
    }
    return OkStatus();
  }

  // Waits for the socket; a time-out or an error is a failure of the whole
  // operation, a wake-up is not (the caller looks at close_requested).
  Status WaitFor(bool read, bool write, Clock::time_point deadline, bool wakeable) {
    const std::chrono::milliseconds left = TimeLeft(deadline);
    if (left.count() == 0) return Errorf("%s: timed out", what);
    Result<Outcome> outcome =
        waiter->Wait(static_cast<platform::SocketHandle>(socket), read, write, left, wakeable);
    if (!outcome) return Errorf("%s: %s", what, outcome.error().message());
    if (*outcome == Outcome::kTimeout) return Errorf("%s: timed out", what);
    return OkStatus();
  }

  // Reads what has arrived, up to kPumpFrames frames and kPumpBytes bytes
  // (more_to_read then says that the rest waits for the next call), and
  // sends what wslay queued (pongs, the answer to a close frame). Ends the
  // connection when it is over.
  void Pump() {
    pump_frames = 0;
    pump_bytes = 0;
    more_to_read = false;
    int rc = wslay_event_recv(ctx);
    // The server is told why before the connection ends.
    if (too_many_fragments) wslay_event_queue_close(ctx, WSLAY_CODE_MESSAGE_TOO_BIG, nullptr, 0);
    // Only a send of ours needs the guard, and there is one only now and
    // then (a pong, a close): reading writes nothing but what TLS answers
    // itself, which curl sends without raising SIGPIPE. Four system calls
    // fewer for each event.
    if ((rc == 0 || too_many_fragments) && wslay_event_want_write(ctx) != 0) {
      platform::ScopedSigpipeBlock no_sigpipe;
      rc = wslay_event_send(ctx);
    }
    // Answers the server does not take: it is not reading.
    if (rc == 0 && wslay_event_get_queued_msg_count(ctx) >= kMaxQueuedControlFrames) {
      control_flood = true;
    }
    if (rc != 0 || out_of_memory || too_many_fragments || control_flood || empty_flood ||
        !wslay_event_get_read_enabled(ctx)) {
      End(Reason(rc));
    }
  }

  // Why the connection is over, after a failed or final Pump.
  Error Reason(int rc) const {
    if (out_of_memory) return Errorf("%s: out of memory for a message", what);
    if (too_many_fragments) {
      return Errorf("%s: a message came in more than %d fragments", what, kMaxMessageFragments);
    }
    if (control_flood) {
      return Errorf("%s: the server sends pings without reading the answers (%d waiting)", what,
                    wslay_event_get_queued_msg_count(ctx));
    }
    if (empty_flood) {
      return Errorf("%s: the server sent more than %d frames in a row that carry no message", what,
                    kMaxFramesWithoutMessage);
    }
    if (wslay_event_get_close_received(ctx)) {
      return Errorf("%s: closed by the server (status %d)", what,
                    wslay_event_get_status_code_received(ctx));
    }
    if (eof) return Errorf("%s: connection closed by the server", what);
    if (!io_error.empty()) return Errorf("%s: %s", what, io_error);
    const int sent = wslay_event_get_status_code_sent(ctx);
    if (sent == WSLAY_CODE_MESSAGE_TOO_BIG) {
      return Errorf("%s: a message is larger than the limit of %d bytes", what, max_message);
    }
    if (rc != 0) return Errorf("%s: framing failed (wslay error %d)", what, rc);
    return Errorf("%s: protocol error (status %d)", what, sent);
  }

  // Sends what wslay has queued, waiting at most kCloseTimeout.
  void FlushLast() {
    if (curl == nullptr || eof || !io_error.empty()) return;
    platform::ScopedSigpipeBlock no_sigpipe;
    const Clock::time_point deadline = Clock::now() + kCloseTimeout;
    while (wslay_event_want_write(ctx)) {
      if (wslay_event_send(ctx) != 0) return;
      if (!wslay_event_want_write(ctx)) return;
      if (!WaitFor(false, true, deadline, /*wakeable=*/false)) return;
    }
  }

  // Records why the connection is over, lets the last frames go, and
  // closes the socket. The first reason stays.
  void End(Error reason) {
    if (ended) return;
    ended = std::move(reason);
    // A server that does not read, or floods, would only hold up the end.
    if (!control_flood && !empty_flood) FlushLast();
    Shutdown();
  }

  void Shutdown() {
    if (curl == nullptr) return;
    platform::ScopedSigpipeBlock no_sigpipe;
    curl_easy_cleanup(curl);
    curl = nullptr;
  }

  // wslay's callbacks: `user` is the Impl. They never throw.
  static ssize_t OnRecv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int /*flags*/,
                        void* user) {
    auto* self = static_cast<Impl*>(user);
    if (self->pending_at < self->pending.size()) {
      const size_t n = std::min(len, self->pending.size() - self->pending_at);
      std::memcpy(buf, self->pending.data() + self->pending_at, n);
      self->pending_at += n;
      return static_cast<ssize_t>(n);
    }
    // Nothing more is read while many messages wait for Receive or many
    // answers wait to go out (Pump then sees whether they can).
    if (self->queued_bytes >= kQueueLimit ||
        wslay_event_get_queued_msg_count(ctx) >= kMaxQueuedControlFrames) {
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    // One Pump reads a bounded share, so that a server that never stops
    // sending lets Receive see its deadline and Close take the lock.
    if (self->pump_frames >= kPumpFrames || self->pump_bytes >= kPumpBytes ||
        self->close_requested.load()) {
      self->more_to_read = true;
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    if (self->too_many_fragments || self->empty_flood) {
      wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    size_t got = 0;
    const CURLcode rc = curl_easy_recv(self->curl, buf, len, &got);
    if (rc == CURLE_AGAIN) {
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    if (rc != CURLE_OK || got == 0) {
      if (rc != CURLE_OK) {
        self->io_error = curl_easy_strerror(rc);
      } else {
        self->eof = true;
      }
      wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    self->pump_bytes += got;
    return static_cast<ssize_t>(got);
  }

  static ssize_t OnSend(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int /*flags*/,
                        void* user) {
    auto* self = static_cast<Impl*>(user);
    size_t sent = 0;
    const CURLcode rc = curl_easy_send(self->curl, data, len, &sent);
    if (rc == CURLE_AGAIN || (rc == CURLE_OK && sent == 0)) {
      wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
      return -1;
    }
    if (rc != CURLE_OK) {
      self->io_error = curl_easy_strerror(rc);
      wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
      return -1;
    }
    return static_cast<ssize_t>(sent);
  }

  // Frames from a client are masked (RFC 6455, 5.3) so that the data it sends
  // cannot be made to look like requests to proxies on the way.
  static int OnGenmask(wslay_event_context_ptr /*ctx*/, uint8_t* buf, size_t len, void* user) {
    auto* self = static_cast<Impl*>(user);
    for (size_t i = 0; i < len; ++i) buf[i] = static_cast<uint8_t>(self->mask_random() & 0xFF);
    return 0;
  }

  // Counts every frame: for this Pump's share, in a row without a message,
  // and of the message being received. Past a limit nothing more is read.
  static void OnFrameStart(wslay_event_context_ptr ctx,
                           const struct wslay_event_on_frame_recv_start_arg* arg, void* user) {
    auto* self = static_cast<Impl*>(user);
    ++self->pump_frames;
    if (++self->frames_without_message > kMaxFramesWithoutMessage && !self->empty_flood) {
      self->empty_flood = true;
      wslay_event_shutdown_read(ctx);
    }
    if (arg->opcode == WSLAY_TEXT_FRAME || arg->opcode == WSLAY_BINARY_FRAME) {
      self->fragments = 1;
    } else if (arg->opcode == WSLAY_CONTINUATION_FRAME) {
      ++self->fragments;
    }
    if (self->fragments > kMaxMessageFragments && !self->too_many_fragments) {
      self->too_many_fragments = true;
      wslay_event_shutdown_read(ctx);
    }
  }

  static void OnMessage(wslay_event_context_ptr /*ctx*/,
                        const struct wslay_event_on_msg_recv_arg* arg, void* user) {
    auto* self = static_cast<Impl*>(user);
    // The frame over a limit may have been the message's last. Binary and
    // empty messages, and control frames, carry nothing for the caller.
    if (arg->opcode != WSLAY_TEXT_FRAME || arg->msg_length == 0 || self->too_many_fragments ||
        self->empty_flood) {
      return;
    }
    self->frames_without_message = 0;
    try {
      self->messages.emplace_back(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
      self->queued_bytes += arg->msg_length + kMessageCost;
    } catch (const std::bad_alloc&) {
      self->out_of_memory = true;
    }
  }

  std::string what;  // `WebSocket "<url>"`, the start of every message
  size_t max_message = 0;
  CURL* curl = nullptr;
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::unique_ptr<platform::SocketWaiter> waiter;
  wslay_event_context_ptr ctx = nullptr;
  std::mt19937 mask_random{std::random_device{}()};

  // Guards everything below, and the use of curl and ctx.
  std::mutex io_mu;
  std::string pending;  // frame bytes that came with the handshake answer
  size_t pending_at = 0;
  std::deque<std::string> messages;
  size_t queued_bytes = 0;
  bool eof = false;
  bool out_of_memory = false;
  size_t fragments = 0;  // frames of the message being received so far
  bool too_many_fragments = false;
  bool control_flood = false;
  size_t frames_without_message = 0;  // frames since the last message queued
  bool empty_flood = false;           // more than kMaxFramesWithoutMessage of them
  size_t pump_frames = 0;             // frames started in this Pump
  size_t pump_bytes = 0;              // bytes read in this Pump
  bool more_to_read = false;          // this Pump stopped at its share
  std::string io_error;
  std::optional<Error> ended;  // set once the connection is over

  std::atomic<bool> close_requested{false};
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocket::~WebSocket() { Close(); }

Result<std::unique_ptr<WebSocket>> WebSocket::Connect(std::string_view url,
                                                      WebSocketOptions options) {
  internal::GlobalInitOnce();
  auto impl = std::make_unique<Impl>();
  impl->what = fmt::sprintf("WebSocket \"%s\"", std::string(url));
  impl->max_message = options.max_message_bytes;
  const std::string& what = impl->what;
  Result<Address> address = ParseAddress(std::string(url));
  if (!address) return Errorf("%s: %s", what, address.error().message());
  for (const auto& [name, value] : options.headers) {
    if (!internal::IsToken(name) || !internal::IsValidHeaderValue(value)) {
      return Errorf("%s: invalid header \"%s\"", what, name);
    }
  }
  if (!options.protocol.empty() && !internal::IsToken(options.protocol)) {
    return Errorf("%s: invalid subprotocol \"%s\"", what, options.protocol);
  }

  const std::chrono::milliseconds handshake_timeout =
      std::min<std::chrono::milliseconds>(options.handshake_timeout, std::chrono::hours(24));
  const Clock::time_point deadline = DeadlineAfter(handshake_timeout);

  Result<std::unique_ptr<platform::SocketWaiter>> waiter = platform::SocketWaiter::Create();
  if (!waiter) return Errorf("%s: %s", what, waiter.error().message());
  impl->waiter = std::move(*waiter);

  impl->curl = curl_easy_init();
  if (impl->curl == nullptr) return Errorf("%s: cannot create a transfer", what);
  char error_buffer[CURL_ERROR_SIZE];
  error_buffer[0] = '\0';
  CURLcode rc =
      internal::ConfigureConnection(impl->curl, address->transport_url.c_str(), options.trust,
                                    std::min(options.connect_timeout, handshake_timeout));
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(impl->curl, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_CONNECT_ONLY, 1L);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(handshake_timeout.count()));
  if (rc == CURLE_OK) {
    platform::ScopedSigpipeBlock no_sigpipe;
    rc = curl_easy_perform(impl->curl);
  }
  if (rc == CURLE_OK) rc = curl_easy_getinfo(impl->curl, CURLINFO_ACTIVESOCKET, &impl->socket);
  // The buffer is this frame's: curl must not write to it later.
  curl_easy_setopt(impl->curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  if (rc != CURLE_OK) {
    return Errorf("%s: %s", what, error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc));
  }

  const std::string key = NewWebSocketKey();
  std::string request = fmt::sprintf(
      "GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n",
      address->target, address->host, key);
  if (!options.protocol.empty()) request += "Sec-WebSocket-Protocol: " + options.protocol + "\r\n";
  for (const auto& [name, value] : options.headers) request += name + ": " + value + "\r\n";
  request += "\r\n";
  if (Status sent = impl->SendAll(request, deadline); !sent) return sent.error();
  Result<std::string> answer = impl->ReadAnswer(deadline);
  if (!answer) return answer.error();
  if (Status accepted = impl->CheckAnswer(*answer, key, options.protocol); !accepted) {
    return accepted.error();
  }

  static const wslay_event_callbacks kCallbacks = {
      &Impl::OnRecv, &Impl::OnSend, &Impl::OnGenmask, &Impl::OnFrameStart,
      nullptr,       nullptr,       &Impl::OnMessage,
  };
  if (wslay_event_context_client_init(&impl->ctx, &kCallbacks, impl.get()) != 0) {
    return Errorf("%s: out of memory", what);
  }
  wslay_event_config_set_max_recv_msg_length(impl->ctx, options.max_message_bytes);
  return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

Result<std::optional<std::string>> WebSocket::Receive(std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.io_mu);
  const Clock::time_point deadline = DeadlineAfter(timeout);
  while (true) {
    if (s.close_requested) return Errorf("%s: closed", s.what);
    if (!s.messages.empty()) {
      std::string message = std::move(s.messages.front());
      s.messages.pop_front();
      s.queued_bytes -= message.size() + kMessageCost;
      return std::optional<std::string>(std::move(message));
    }
    if (s.ended) return *s.ended;
    s.Pump();
    if (!s.messages.empty() || s.ended) continue;
    const std::chrono::milliseconds left = TimeLeft(deadline);
    if (left.count() == 0) return std::optional<std::string>();
    // What the last Pump left may be buffered already, with the socket
    // showing nothing to read.
    if (s.more_to_read) continue;
    Result<Outcome> outcome = s.waiter->Wait(static_cast<platform::SocketHandle>(s.socket), true,
                                             wslay_event_want_write(s.ctx) != 0, left);
    if (!outcome) {
      s.End(Errorf("%s: %s", s.what, outcome.error().message()));
    } else if (*outcome == Outcome::kTimeout) {
      return std::optional<std::string>();
    }
  }
}

Status WebSocket::Send(std::string_view text, std::chrono::milliseconds timeout) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.io_mu);
  if (s.close_requested) return Errorf("%s: closed", s.what);
  if (s.ended) return *s.ended;
  wslay_event_msg message = {WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()),
                             text.size()};
  if (int rc = wslay_event_queue_msg(s.ctx, &message); rc != 0) {
    return Errorf("%s: cannot send (wslay error %d)", s.what, rc);
  }
  const Clock::time_point deadline = DeadlineAfter(timeout);
  while (true) {
    s.Pump();
    if (s.ended) return *s.ended;
    if (s.close_requested) return Errorf("%s: closed", s.what);
    if (!wslay_event_want_write(s.ctx)) return OkStatus();
    if (Status waited = s.WaitFor(true, true, deadline, true); !waited) {
      s.End(waited.error());
      return waited;
    }
  }
}

void WebSocket::Close() {
  Impl& s = *impl_;
  s.close_requested = true;
  if (s.waiter) s.waiter->Wake();
  std::lock_guard<std::mutex> lock(s.io_mu);
  if (s.ended || s.curl == nullptr) return;
  if (s.ctx != nullptr) wslay_event_queue_close(s.ctx, WSLAY_CODE_NORMAL_CLOSURE, nullptr, 0);
  s.End(Errorf("%s: closed", s.what));
}

}  // namespace orvik::http
