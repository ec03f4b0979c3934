// Waiting in tests: every wait that normally ends soon has one generous
// bound, and waits on conditions, never on time alone.
#pragma once

#include <chrono>
#include <thread>

namespace vum_test {

using namespace std::chrono_literals;

// The bound of every wait that normally ends at once or soon.
constexpr std::chrono::milliseconds kWait = 20s;
// The same in the stress tests, whose waits run behind floods and restarts.
constexpr std::chrono::milliseconds kLongWait = 30s;

// Polls `pred` until it holds, for states that no callback signals; false
// after `timeout`.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = kWait) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace vum_test
