#include "sim/websocket_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <wslay/wslay.h>

namespace orvik::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::chrono::seconds kCloseWait{1};
constexpr int kHeadWriteTimeoutMs = 5000;

bool WouldBlock(SSL* ssl, int result) {
  const int error = SSL_get_error(ssl, result);
  return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
}

}  // namespace

std::string WebSocketAccept(const std::string& key) {
  const std::string text = key + kAcceptGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // 20 bytes encode to 28 characters, plus the terminator EVP writes.
  unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(encoded), length);
}

namespace {

// What wslay's callbacks share with Serve().
struct Io {
  SSL* ssl;
  const std::function<void(const std::string&)>* on_text;
  bool gone = false;  // the peer closed or reset the connection
};

// What a receive or send callback returns when SSL_read or SSL_write gave
// `n` <= 0: "would block" for wslay to try later, or the end of the peer.
ssize_t Failed(wslay_event_context_ptr ctx, Io* io, int n) {
  if (WouldBlock(io->ssl, n)) {
    wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
  } else {
    io->gone = true;
    wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
  }
  return -1;
}

ssize_t Receive(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int /*flags*/,
                void* user_data) {
  auto* io = static_cast<Io*>(user_data);
  ERR_clear_error();
  const int n = SSL_read(io->ssl, buf, static_cast<int>(len));
  return n > 0 ? n : Failed(ctx, io, n);
}

ssize_t SendBytes(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int /*flags*/,
                  void* user_data) {
  auto* io = static_cast<Io*>(user_data);
  if (len == 0) return 0;
  ERR_clear_error();
  const int n = SSL_write(io->ssl, data, static_cast<int>(len));
  return n > 0 ? n : Failed(ctx, io, n);
}

void OnMessage(wslay_event_context_ptr /*ctx*/, const wslay_event_on_msg_recv_arg* arg,
               void* user_data) {
  auto* io = static_cast<Io*>(user_data);
  if (arg->opcode != WSLAY_TEXT_FRAME) return;  // binary messages mean nothing here
  (*io->on_text)(std::string(reinterpret_cast<const char*>(arg->msg), arg->msg_length));
}

// Writes all of `bytes` to a non-blocking TLS connection; false on failure
// or when the peer takes nothing for a while.
bool WriteAll(SSL* ssl, int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ERR_clear_error();
    const int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (!WouldBlock(ssl, n)) return false;
    pollfd p{
        fd, static_cast<short>(SSL_get_error(ssl, n) == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, kHeadWriteTimeoutMs) <= 0) return false;
  }
  return true;
}

// Frames of `flood` queued at a time: enough to keep the connection full
// between two turns of the loop.
constexpr int kFloodBatch = 256;

void QueueFlood(wslay_event_context_ptr ctx, Flood flood) {
  static const uint8_t kPayload[] = {'x'};
  wslay_event_msg msg{};
  switch (flood) {
    case Flood::kNone:
      return;
    case Flood::kEmpty:
      msg = {WSLAY_TEXT_FRAME, kPayload, 0};
      break;
    case Flood::kBinary:
      msg = {WSLAY_BINARY_FRAME, kPayload, 1};
      break;
    case Flood::kPong:
      msg = {WSLAY_PONG, kPayload, 1};
      break;
  }
  for (int i = 0; i < kFloodBatch; ++i) wslay_event_queue_msg(ctx, &msg);
}

}  // namespace

std::optional<Flood> ParseFlood(const std::string& name) {
  if (name == "none") return Flood::kNone;
  if (name == "empty") return Flood::kEmpty;
  if (name == "binary") return Flood::kBinary;
  if (name == "pong") return Flood::kPong;
  return std::nullopt;
}

const char* FloodName(Flood flood) {
  switch (flood) {
    case Flood::kNone:
      return "none";
    case Flood::kEmpty:
      return "empty";
    case Flood::kBinary:
      return "binary";
    case Flood::kPong:
      return "pong";
  }
  return "?";
}

WebSocketConnection::WebSocketConnection(SSL* ssl)
    : ssl_(ssl), fd_(SSL_get_fd(ssl)), wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WebSocketConnection::~WebSocketConnection() {
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void WebSocketConnection::Wake() {
  if (wake_fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void WebSocketConnection::Send(std::string text) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    outbox_.push_back(std::move(text));
  }
  Wake();
}

void WebSocketConnection::Drop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (finished_) return;  // the socket may already belong to someone else
    drop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }
  Wake();
}

void WebSocketConnection::Close(uint16_t code) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (close_code_ == 0) close_code_ = code;
  }
  Wake();
}

void WebSocketConnection::SetFlood(Flood flood) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    flood_ = flood;
  }
  Wake();
}

WebSocketConnection::End WebSocketConnection::Run(
    const std::string& head, const std::function<void(const std::string&)>& on_text) {
  End end = Serve(head, on_text);
  std::lock_guard<std::mutex> lock(mu_);
  finished_ = true;
  ::shutdown(fd_, SHUT_RDWR);
  return end;
}

WebSocketConnection::End WebSocketConnection::Serve(
    const std::string& head, const std::function<void(const std::string&)>& on_text) {
  if (wake_fd_ < 0) return End::kError;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return End::kError;
  // wslay hands over what is left of a frame when a write would block, at
  // whatever address it keeps it.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!WriteAll(ssl_, fd_, head)) return End::kPeerGone;

  Io io{ssl_, &on_text};
  wslay_event_callbacks callbacks{};
  callbacks.recv_callback = &Receive;
  callbacks.send_callback = &SendBytes;
  callbacks.on_msg_recv_callback = &OnMessage;
  wslay_event_context_ptr ctx = nullptr;
  if (wslay_event_context_server_init(&ctx, &callbacks, &io) != 0) return End::kError;
  wslay_event_config_set_max_recv_msg_length(ctx, kMaxMessageBytes);

  bool close_queued = false;
  std::optional<Clock::time_point> close_deadline;
  End end = End::kError;
  while (true) {
    std::deque<std::string> outgoing;
    bool drop = false;
    uint16_t close_code = 0;
    Flood flood = Flood::kNone;
    {
      std::lock_guard<std::mutex> lock(mu_);
      outgoing.swap(outbox_);
      drop = drop_;
      close_code = close_code_;
      flood = flood_;
    }
    uint64_t wakes = 0;
    [[maybe_unused]] ssize_t n = ::read(wake_fd_, &wakes, sizeof wakes);
    if (drop) {
      end = End::kDropped;
      break;
    }
    for (const std::string& text : outgoing) {
      wslay_event_msg msg{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()),
                          text.size()};
      wslay_event_queue_msg(ctx, &msg);  // refused once a close is queued: dropped
    }
    if (!close_queued && !wslay_event_get_close_received(ctx) && !wslay_event_want_write(ctx)) {
      QueueFlood(ctx, flood);
    }
    if (close_code != 0 && !close_queued) {
      wslay_event_queue_close(ctx, close_code, nullptr, 0);
      close_queued = true;
      close_deadline = Clock::now() + kCloseWait;
    }

    // A peer that sent its close may go before our answer to it is out:
    // the failed read or write after its close ends the stream as closed.
    const auto failed = [&] {
      if (wslay_event_get_close_received(ctx)) {
        return close_queued ? End::kClosed : End::kPeerClosed;
      }
      return io.gone ? End::kPeerGone : End::kError;
    };
    if (wslay_event_want_read(ctx) && wslay_event_recv(ctx) != 0) {
      end = failed();
      break;
    }
    if (wslay_event_want_write(ctx) && wslay_event_send(ctx) != 0) {
      end = failed();
      break;
    }
    const bool want_read = wslay_event_want_read(ctx);
    // A flood has more to send as soon as the peer takes it.
    const bool want_write = wslay_event_want_write(ctx) || (flood != Flood::kNone && !close_queued);
    if (!want_read && !want_write) {
      end = close_queued                          ? End::kClosed
            : wslay_event_get_close_received(ctx) ? End::kPeerClosed
                                                  : End::kError;
      break;
    }

    int timeout_ms = -1;
    if (close_deadline) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*close_deadline - Clock::now());
      if (left.count() <= 0) {
        end = End::kClosed;
        break;
      }
      timeout_ms = static_cast<int>(left.count()) + 1;
    }
    pollfd fds[2] = {
        {fd_, static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0)), 0},
        {wake_fd_, POLLIN, 0}};
    ::poll(fds, 2, timeout_ms);
  }
  wslay_event_context_free(ctx);
  // Drop() shuts the socket down before this loop sees its flag: the read
  // or write it breaks is the drop, not the peer going away.
  if (end == End::kPeerGone || end == End::kError) {
    std::lock_guard<std::mutex> lock(mu_);
    if (drop_) end = End::kDropped;
  }
  return end;
}

}  // namespace orvik::sim
