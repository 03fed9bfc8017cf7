#include "platform/socket_wait.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace orvik::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = SocketWaiter::Outcome;

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0); }
  ~SocketPair() {
    close(fds[0]);
    close(fds[1]);
  }
  SocketHandle ours() const { return static_cast<SocketHandle>(fds[0]); }
  int fds[2] = {-1, -1};
};

TEST(SocketWaiterTest, ReadyTimeoutAndWake) {
  Result<std::unique_ptr<SocketWaiter>> waiter = SocketWaiter::Create();
  ASSERT_TRUE(waiter) << waiter.error().message();
  SocketPair pair;

  // Nothing to read yet; writable at once.
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), true, false, 10ms), Outcome::kTimeout);
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), false, true, 10ms), Outcome::kReady);
  ASSERT_EQ(write(pair.fds[1], "x", 1), 1);
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), true, false, 10ms), Outcome::kReady);
  char byte;
  ASSERT_EQ(read(pair.fds[0], &byte, 1), 1);

  // A wake from another thread ends a long wait, and every later one.
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    (*waiter)->Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), true, false, 60s), Outcome::kWoken);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  waker.join();
  (*waiter)->Wake();  // again: harmless
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), true, false, 60s), Outcome::kWoken);
  // Unless the wait does not watch for it.
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), true, false, 10ms, /*wakeable=*/false),
            Outcome::kTimeout);
  EXPECT_EQ(*(*waiter)->Wait(pair.ours(), false, true, 10ms, /*wakeable=*/false), Outcome::kReady);
}

}  // namespace
}  // namespace orvik::platform
