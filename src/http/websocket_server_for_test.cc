/*
 * One thread accepts a connection, does TLS and the opening handshake, then runs the frames
 * through wslay until the connection ends, and only then accepts the next. Test threads never
 * touch the SSL object or the wslay context: they queue tasks or set flags under mu, and the frame
 * loop acts on them. What the client sends is recorded in the newest session, and waiting tests
 * are woken through the condition variable.
 */
#include "http/websocket_server_for_test.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wslay/wslay.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "http/websocket_accept.h"

namespace orvik::testing {
namespace {

// Matches the name without regard to case; an absent header gives an empty string. The search
// starts after the first CRLF, so the request line is never taken for a header. The last header
// has no CRLF after it, so its value runs to the end of the text.
std::string HeaderValue(const std::string& request, const std::string& name) {
  size_t at = 0;
  while ((at = request.find("\r\n", at)) != std::string::npos) {
    at += 2;
    const size_t colon = request.find(':', at);
    const size_t end = request.find("\r\n", at);
    // A colon beyond the line's end belongs to a later header, so this line has none.
    if (colon == std::string::npos || (end != std::string::npos && colon > end)) continue;
    // Comparing lengths keeps a prefix from matching: "Sec-WebSocket-Key" has 17 characters, so
    // the colon must stand exactly 17 after the line's start.
    if (strncasecmp(request.c_str() + at, name.c_str(), name.size()) == 0 &&
        colon - at == name.size()) {
      size_t v = colon + 1;
      while (v < request.size() && request[v] == ' ') ++v;
      return request.substr(v, (end == std::string::npos ? request.size() : end) - v);
    }
  }
  return {};
}

}  // namespace

struct WebSocketTestServer::State {
  WebSocketTestServerOptions options;
  SSL_CTX* tls = nullptr;
  int listener = -1;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};

  mutable std::mutex mu;
  mutable std::condition_variable changed;
  std::vector<WebSocketSession> sessions;                          // guarded by mu
  std::deque<std::function<void(wslay_event_context_ptr)>> tasks;  // guarded by mu
  bool drop = false;                                               // guarded by mu
  bool reading = true;                                             // guarded by mu

  // The connection being served, for wslay's callbacks and raw writes.
  SSL* ssl = nullptr;
  // Valid only while Frames runs; WriteAll, called from its tasks, polls it.
  int socket_fd = -1;

  // Needs a session already added by Handshake, since it changes the last one.
  template <typename F>
  void Update(F f) {
    {
      std::lock_guard<std::mutex> lock(mu);
      f(sessions.back());
    }
    changed.notify_all();
  }

  void Run() {
    // Writes to a client that has gone must fail, not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stop) {
      pollfd p{listener, POLLIN, 0};
      // The 20 ms limit lets the loop notice stop when nobody connects.
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listener, nullptr, nullptr);
      if (fd < 0) continue;
      Serve(fd);
      close(fd);
    }
  }

  void Serve(int fd) {
    // Reads on the still blocking socket give up after 5 seconds, so a silent client cannot hold
    // the thread, and with it the destructor's join, for good.
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    ssl = SSL_new(tls);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) Handshake(fd);
    SSL_free(ssl);
    ssl = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Requests left over from this connection must not reach the next client.
      tasks.clear();
      drop = false;
      reading = true;
      // If TLS or reading the request failed, no session was added; this then marks the previous
      // one, which had already ended.
      if (!sessions.empty()) sessions.back().ended = true;
    }
    changed.notify_all();
  }

  void Handshake(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int n = SSL_read(ssl, buffer, sizeof(buffer));
      if (n <= 0) return;
      request.append(buffer, static_cast<size_t>(n));
    }
    request.resize(request.find("\r\n\r\n"));
    {
      std::lock_guard<std::mutex> lock(mu);
      // Recorded before any answer goes out, so a test can see the request even when the server
      // refuses it or stays silent.
      sessions.push_back(WebSocketSession{request, {}, {}, std::nullopt, false});
    }
    changed.notify_all();

    std::string answer;
    if (options.answer == WebSocketTestServerOptions::Answer::kSilent) {
      while (!stop && SSL_read(ssl, buffer, sizeof(buffer)) > 0) {
      }
      return;
    }
    if (options.answer == WebSocketTestServerOptions::Answer::kStatus) {
      answer = "HTTP/1.1 " + options.status +
               "\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno";
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
      return;
    }
    // A fixed key gives a well-formed accept value that does not fit the key the client sent.
    const std::string key = options.answer == WebSocketTestServerOptions::Answer::kWrongAccept
                                ? "dGhlIHNhbXBsZSBub25jZQ=="
                                : HeaderValue(request, "Sec-WebSocket-Key");
    answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        *http::WebSocketAccept(key) + "\r\n";
    if (!options.protocol.empty()) answer += "Sec-WebSocket-Protocol: " + options.protocol + "\r\n";
    answer += "\r\n" + options.after_handshake;
    if (SSL_write(ssl, answer.data(), static_cast<int>(answer.size())) <= 0) return;
    // After a wrong accept value no frames are served; the connection closes once the answer is
    // out.
    if (options.answer == WebSocketTestServerOptions::Answer::kAccept) Frames(fd);
  }

  void Frames(int fd) {
    // From here on a read without data must return at once, or it would hold up queued sends and
    // stop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    static const wslay_event_callbacks kCallbacks = {
        &OnRecv, &OnSend, nullptr, nullptr, nullptr, nullptr, &OnMessage,
    };
    wslay_event_context_ptr ctx = nullptr;
    wslay_event_context_server_init(&ctx, &kCallbacks, this);
    socket_fd = fd;
    while (!stop) {
      std::deque<std::function<void(wslay_event_context_ptr)>> todo;
      bool read = true;
      {
        std::lock_guard<std::mutex> lock(mu);
        if (drop) break;
        // Tasks are taken under mu but run without it: those of SendRaw and SendForever lock mu
        // themselves and would deadlock otherwise.
        todo.swap(tasks);
        read = reading;
      }
      // Each task's frames go out before the next task runs: wslay would
      // otherwise send a close queued later ahead of earlier data.
      bool failed = false;
      for (auto& task : todo) {
        task(ctx);
        if (wslay_event_send(ctx) != 0) {
          failed = true;
          break;
        }
      }
      if (failed || (read && wslay_event_recv(ctx) != 0) || wslay_event_send(ctx) != 0) break;
      // wslay wants neither once the closing handshake is done.
      if (!wslay_event_want_read(ctx) && !wslay_event_want_write(ctx)) break;
      // POLLIN is left out when not reading, as unread data would make poll return at once.
      // Queuing a task does not wake poll; the 5 ms limit bounds how long it waits.
      pollfd p{
          fd, static_cast<short>((read ? POLLIN : 0) | (wslay_event_want_write(ctx) ? POLLOUT : 0)),
          0};
      poll(&p, 1, 5);
    }
    wslay_event_context_free(ctx);
    socket_fd = -1;
  }

  // What a callback returns when SSL_read or SSL_write gave `n` <= 0.
  static ssize_t Failed(wslay_event_context_ptr ctx, SSL* ssl, int n) {
    // TLS may need to read in order to write and the reverse, so both codes mean "try later" in
    // either callback. Any other error ends the frame loop.
    const int error = SSL_get_error(ssl, n);
    wslay_event_set_error(ctx, error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE
                                   ? WSLAY_ERR_WOULDBLOCK
                                   : WSLAY_ERR_CALLBACK_FAILURE);
    return -1;
  }

  static ssize_t OnRecv(wslay_event_context_ptr ctx, uint8_t* buf, size_t len, int, void* user) {
    auto* self = static_cast<State*>(user);
    // SSL_read takes an int, so the length is capped at 1 MiB before the cast; wslay asks again
    // for more.
    const int n = SSL_read(self->ssl, buf, static_cast<int>(std::min<size_t>(len, 1 << 20)));
    return n > 0 ? n : Failed(ctx, self->ssl, n);
  }

  static ssize_t OnSend(wslay_event_context_ptr ctx, const uint8_t* data, size_t len, int,
                        void* user) {
    auto* self = static_cast<State*>(user);
    const int n = SSL_write(self->ssl, data, static_cast<int>(std::min<size_t>(len, 1 << 20)));
    return n > 0 ? n : Failed(ctx, self->ssl, n);
  }

  static void OnMessage(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg,
                        void* user) {
    auto* self = static_cast<State*>(user);
    const std::string payload(reinterpret_cast<const char*>(arg->msg), arg->msg_length);
    // wslay calls this from wslay_event_recv, which Frames runs without holding mu, so Update can
    // lock it.
    self->Update([&](WebSocketSession& session) {
      if (arg->opcode == WSLAY_TEXT_FRAME) session.texts.push_back(payload);
      if (arg->opcode == WSLAY_PONG) session.pongs.push_back(payload);
      if (arg->opcode == WSLAY_CONNECTION_CLOSE) session.close_code = arg->status_code;
    });
  }

  // Writes all of `bytes` on the open connection; false when it failed or
  // the server stops.
  bool WriteAll(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size() && !stop) {
      {
        std::lock_guard<std::mutex> lock(mu);
        // Checked before each write, so Drop also ends a write stuck on a client that does not
        // read.
        if (drop) return false;
      }
      // Pieces are at most 64 KiB: 150,000 bytes go as 65,536, 65,536 and 18,928. OpenSSL expects
      // a write that could not finish to be repeated with the same data and length; `at` moves
      // only on success, so the repeat is identical.
      const int n = SSL_write(ssl, bytes.data() + at,
                              static_cast<int>(std::min<size_t>(bytes.size() - at, 1 << 16)));
      if (n > 0) {
        at += static_cast<size_t>(n);
        continue;
      }
      const int error = SSL_get_error(ssl, n);
      if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return false;
      pollfd p{socket_fd, static_cast<short>(error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 5);
    }
    // stop can end the loop early, and the result is then false unless everything was already out.
    return at == bytes.size();
  }

  void Queue(std::function<void(wslay_event_context_ptr)> task) {
    std::lock_guard<std::mutex> lock(mu);
    tasks.push_back(std::move(task));
  }
};

WebSocketTestServer::WebSocketTestServer(const std::string& cert_dir, const std::string& cert,
                                         WebSocketTestServerOptions options)
    : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->tls = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(state_->tls, (cert_dir + "/" + cert + ".pem").c_str());
  SSL_CTX_use_PrivateKey_file(state_->tls, (cert_dir + "/" + cert + ".key").c_str(),
                              SSL_FILETYPE_PEM);
  state_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // The port is left at zero, so the system picks a free one; getsockname below reads it back.
  bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(state_->listener, 8);
  getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  state_->port = ntohs(address.sin_port);
  // Started last, because Run uses the listener and TLS context without a lock. Clients connecting
  // earlier wait in the listen backlog.
  state_->thread = std::thread([this] { state_->Run(); });
}

WebSocketTestServer::~WebSocketTestServer() {
  state_->stop = true;
  // The thread must be finished before the socket and TLS context it uses are released.
  state_->thread.join();
  close(state_->listener);
  SSL_CTX_free(state_->tls);
}

int WebSocketTestServer::port() const { return state_->port; }

std::vector<WebSocketSession> WebSocketTestServer::sessions() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->sessions;
}

bool WebSocketTestServer::WaitFor(
    const std::function<bool(const std::vector<WebSocketSession>&)>& done,
    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(state_->mu);
  // `done` is checked first, so a condition that already holds returns at once. It runs with mu
  // held and must not call this server's locking methods, such as sessions().
  return state_->changed.wait_for(lock, timeout, [&] { return done(state_->sessions); });
}

void WebSocketTestServer::SendText(std::string text) {
  // The task owns the text, since it runs after SendText has returned.
  state_->Queue([text = std::move(text)](wslay_event_context_ptr ctx) {
    wslay_event_msg message{WSLAY_TEXT_FRAME, reinterpret_cast<const uint8_t*>(text.data()),
                            text.size()};
    wslay_event_queue_msg(ctx, &message);
  });
}

void WebSocketTestServer::SendPing(std::string payload) {
  state_->Queue([payload = std::move(payload)](wslay_event_context_ptr ctx) {
    wslay_event_msg message{WSLAY_PING, reinterpret_cast<const uint8_t*>(payload.data()),
                            payload.size()};
    wslay_event_queue_msg(ctx, &message);
  });
}

void WebSocketTestServer::SendClose(uint16_t code) {
  state_->Queue(
      [code](wslay_event_context_ptr ctx) { wslay_event_queue_close(ctx, code, nullptr, 0); });
}

void WebSocketTestServer::SendRaw(std::string bytes) {
  State* state = state_.get();
  state_->Queue([state, bytes = std::move(bytes)](wslay_event_context_ptr) {
    if (!state->WriteAll(bytes)) {
      std::lock_guard<std::mutex> lock(state->mu);
      // A write that broke off may have left half a frame on the stream, so Frames ends the
      // connection at its next turn.
      state->drop = true;
    }
  });
}

void WebSocketTestServer::SendForever(std::string bytes) {
  State* state = state_.get();
  state_->Queue([state, bytes = std::move(bytes)](wslay_event_context_ptr) {
    // Stopping the server ends this too: WriteAll returns false while bytes remain unwritten.
    while (state->WriteAll(bytes)) {
      std::lock_guard<std::mutex> lock(state->mu);
      if (state->drop) return;
    }
    std::lock_guard<std::mutex> lock(state->mu);
    state->drop = true;
  });
}

void WebSocketTestServer::StopReading() {
  std::lock_guard<std::mutex> lock(state_->mu);
  // The client's data then stays in the socket buffers, and once they are full its writes stall.
  // Serve turns reading on again for the next connection.
  state_->reading = false;
}

void WebSocketTestServer::Drop() {
  std::lock_guard<std::mutex> lock(state_->mu);
  // Only sets the flag; the server's thread closes the socket. Tasks not yet taken by Frames are
  // discarded.
  state_->drop = true;
}

}  // namespace orvik::testing
