// What callbacks on any thread handed over, in order, for a test that waits
// until enough has come and then reads it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "wait.h"

namespace vum_test {

template <typename T>
class recorder {
 public:
  void add(T item) {
    std::lock_guard<std::mutex> lock(m_);
    items_.push_back(std::move(item));
    cv_.notify_all();
  }
  // Waits until `n` items have come; false after `timeout`.
  bool wait_for(size_t n, std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return items_.size() >= n; });
  }
  std::vector<T> items() {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
  }

 private:
  std::mutex m_;  // guards items_
  std::condition_variable cv_;
  std::vector<T> items_;
};

}  // namespace vum_test
