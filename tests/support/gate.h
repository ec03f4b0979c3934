// A gate that callbacks and tasks wait at until the test opens it.
#pragma once

#include <condition_variable>
#include <mutex>

#include "wait.h"

namespace vum_test {

class gate {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Marks the gate reached and waits until it is open; false when it stayed
  // shut for kWait.
  bool pass() {
    std::unique_lock<std::mutex> lock(m_);
    reached_ = true;
    cv_.notify_all();
    return cv_.wait_for(lock, kWait, [&] { return open_; });
  }
  // Waits until something has reached the gate; false after kWait.
  bool wait_reached() {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, kWait, [&] { return reached_; });
  }

 private:
  std::mutex m_;  // guards open_ and reached_
  std::condition_variable cv_;
  bool open_ = false;
  bool reached_ = false;
};

}  // namespace vum_test
