/*
 * Keeps the quit function under a mutex and the request count in an atomic, so counting a request
 * takes no lock.
 */
#include "platform/quit_registry.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace orvik::platform::quit_registry {
namespace {

std::atomic<int> g_requests{0};  // requests since the last Set
static_assert(std::atomic<int>::is_always_lock_free, "counted in signal handlers");

std::mutex& QuitMutex() {
  static std::mutex* mu = new std::mutex;  // never destroyed: used until _Exit
  return *mu;
}
std::function<void()>& QuitFunction() {  // guarded by QuitMutex()
  static auto* quit = new std::function<void()>;
  return *quit;
}

}  // namespace

void Set(std::function<void()> quit) {
  std::lock_guard<std::mutex> lock(QuitMutex());
  QuitFunction() = std::move(quit);
  // Zeroed after the store, so the next first request finds the new function.
  g_requests = 0;
}

// The old count decides: 0 gives true, 1 gives false.
bool CountFirst() { return g_requests.fetch_add(1) == 0; }

void Run() {
  std::function<void()> quit;
  {
    std::lock_guard<std::mutex> lock(QuitMutex());
    // Copied, so a Set during the call cannot destroy the running function.
    quit = QuitFunction();
  }
  if (quit) quit();
}

}  // namespace orvik::platform::quit_registry
