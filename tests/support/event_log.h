// What a connection's callbacks received, in order: each batch the event
// callback got (its bytes, its timestamp, the thread and the kind of
// indication that delivered it) and how often the error callback reported a
// recovery. Areas that read the batches as messages build on it.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "wait.h"

namespace vum_test {

// The name of the calling thread.
inline std::string thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

class event_log {
 public:
  struct record {
    std::string bytes;
    uint64_t ts = 0;              // the timestamped callback's; 0 otherwise
    std::string thread;           // the thread that ran the callback
    unsigned int indication = 0;  // report or jumbo report, for a caller that knows; else 0
  };

  virtual ~event_log() = default;

  void add(const uint8_t* data, size_t size, uint64_t ts = 0, unsigned int indication = 0) {
    record r{std::string(reinterpret_cast<const char*>(data), size), ts, thread_name(), indication};
    std::lock_guard<std::mutex> lock(m_);
    records_.push_back(std::move(r));
    added(records_.back());
    cv_.notify_all();
  }
  void restored() {
    std::lock_guard<std::mutex> lock(m_);
    ++restored_;
    cv_.notify_all();
  }

  // Waits until `n` batches have come; false after `timeout`.
  bool wait_for(size_t n, std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return records_.size() >= n; }, timeout);
  }
  bool wait_restored(size_t n, std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return restored_ >= n; }, timeout);
  }

  std::vector<std::string> batches() {
    return each([](const record& r) { return r.bytes; });
  }
  std::vector<uint64_t> timestamps() {
    return each([](const record& r) { return r.ts; });
  }
  std::vector<std::string> threads() {
    return each([](const record& r) { return r.thread; });
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m_);
    return records_.size();
  }
  size_t restored_count() {
    std::lock_guard<std::mutex> lock(m_);
    return restored_;
  }

  // The event callbacks of either form that add to this log.
  std::function<void(const uint8_t*, size_t)> plain() {
    return [this](const uint8_t* d, size_t n) { add(d, n); };
  }
  std::function<void(const uint8_t*, size_t, uint64_t)> stamped() {
    return [this](const uint8_t* d, size_t n, uint64_t ts) { add(d, n, ts); };
  }

 protected:
  // Runs under the mutex as each record is added, for a view of the batches
  // that a derived log keeps.
  virtual void added(const record& /*r*/) {}

  // Waits until `pred()`, run under the mutex, holds; false after `timeout`.
  template <typename Pred>
  bool wait(Pred pred, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, pred);
  }

  std::mutex m_;  // guards records_, restored_ and what a derived log keeps

 private:
  template <typename F>
  auto each(F f) -> std::vector<decltype(f(std::declval<const record&>()))> {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<decltype(f(std::declval<const record&>()))> out;
    for (const record& r : records_) out.push_back(f(r));
    return out;
  }

  std::condition_variable cv_;
  std::vector<record> records_;
  size_t restored_ = 0;
};

}  // namespace vum_test
