/*
 * Implements SocketWaiter with WSAPoll over the caller's socket and a private loopback socket that
 * Wake makes readable. Create starts Winsock and builds that socket; the waiter then owns both and
 * gives them up in its destructor.
 */
#include <winsock2.h>
// After winsock2.h, as Windows requires.
#include <ws2tcpip.h>

#include <atomic>

#include "platform/socket_wait.h"

namespace orvik::platform {
namespace {

// A UDP socket on the loopback interface, connected to itself: Windows
// waits on sockets only, so waking sends it one datagram, which is never
// read and keeps it readable.
class LoopbackWaiter : public SocketWaiter {
 public:
  explicit LoopbackWaiter(SOCKET wake) : wake_(wake) {}
  ~LoopbackWaiter() override {
    closesocket(wake_);
    // Balances the WSAStartup in Create, which Winsock counts per call; it comes after
    // closesocket, which still needs the library.
    WSACleanup();
  }

  Result<Outcome> Wait(SocketHandle socket, bool read, bool write,
                       std::chrono::milliseconds timeout, bool wakeable) override {
    WSAPOLLFD fds[2] = {};
    fds[0].fd = static_cast<SOCKET>(socket);
    fds[0].events = static_cast<SHORT>((read ? POLLRDNORM : 0) | (write ? POLLWRNORM : 0));
    fds[1].fd = wake_;
    fds[1].events = POLLRDNORM;
    // The wake socket is the second entry, so a count of 1 leaves it unwatched and its revents
    // zero.
    const ULONG count = wakeable ? 2 : 1;
    const int n = WSAPoll(fds, count, PollTimeout(timeout));
    if (n == SOCKET_ERROR) return Errorf("WSAPoll failed (error %d)", WSAGetLastError());
    return OutcomeOf(n, wakeable && fds[1].revents != 0);
  }

  void Wake() override {
    // Only the first call sends; the flag is never cleared, so a woken waiter stays woken.
    if (woken_.exchange(true)) return;
    const char byte = 1;
    send(wake_, &byte, 1, 0);
  }

 private:
  const SOCKET wake_;
  std::atomic<bool> woken_{false};
};

}  // namespace

Result<std::unique_ptr<SocketWaiter>> SocketWaiter::Create() {
  WSADATA data;
  if (int rc = WSAStartup(MAKEWORD(2, 2), &data); rc != 0) {
    return Errorf("WSAStartup failed (error %d)", rc);
  }
  SOCKET wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (wake == INVALID_SOCKET) {
    // Read the error before cleaning up, as later Winsock calls may replace it.
    const int error = WSAGetLastError();
    WSACleanup();
    return Errorf("socket failed (error %d)", error);
  }
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port. getsockname then reads the chosen one back into
  // address, and connecting to it makes the socket its own peer, so send needs no destination and
  // datagrams from other senders are not received.
  address.sin_port = 0;
  int length = sizeof(address);
  if (bind(wake, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(wake, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = WSAGetLastError();
    closesocket(wake);
    WSACleanup();
    return Errorf("loopback socket failed (error %d)", error);
  }
  return std::unique_ptr<SocketWaiter>(std::make_unique<LoopbackWaiter>(wake));
}

}  // namespace orvik::platform
