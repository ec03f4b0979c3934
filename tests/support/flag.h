// A flag that one thread sets and others wait for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "wait.h"

namespace vum_test {

class flag {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
    cv_.notify_all();
  }
  bool is_set() {
    std::lock_guard<std::mutex> lock(m_);
    return set_;
  }
  // Waits until it is set; false after `timeout`.
  bool wait(std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  std::mutex m_;  // guards set_
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace vum_test
