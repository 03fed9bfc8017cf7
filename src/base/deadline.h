// Deadlines of waits that are given in milliseconds, on the steady clock.
#ifndef ORVIK_BASE_DEADLINE_H_
#define ORVIK_BASE_DEADLINE_H_

#include <algorithm>
#include <chrono>

namespace orvik {

using SteadyTime = std::chrono::steady_clock::time_point;

// The time point `timeout` after `now`. A wait longer than a day is a day,
// so that a caller's "forever" (milliseconds::max()) cannot overflow the
// clock.
inline SteadyTime DeadlineAfter(std::chrono::milliseconds timeout,
                                SteadyTime now = std::chrono::steady_clock::now()) {
  return now + std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24));
}

// The time left until `deadline`, in whole milliseconds rounded up, so that
// a wait for it does not end just short of it; zero once it has passed.
inline std::chrono::milliseconds TimeLeft(SteadyTime deadline,
                                          SteadyTime now = std::chrono::steady_clock::now()) {
  if (deadline <= now) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

}  // namespace orvik

#endif  // ORVIK_BASE_DEADLINE_H_
