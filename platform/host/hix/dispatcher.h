// Runs posted callbacks on a thread of its own, one at a time, in order:
// the callback thread of one handle.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hix_standin {

class dispatcher {
 public:
  explicit dispatcher(std::string name) : name_(std::move(name)) {}

  // A dispatcher whose thread, named `name`, is running.
  static std::shared_ptr<dispatcher> start(std::string name);

  // False once stopped.
  bool post(std::function<void()> f);

  // Drops what is queued and waits for a running callback to return. From
  // the dispatcher's own thread it cannot wait: the thread is detached and
  // ends when the running callback returns.
  void stop();

  // Waits until everything posted so far has run.
  bool flush(std::chrono::milliseconds timeout);

 private:
  void loop();

  const std::string name_;
  std::mutex m_;  // guards q_, stopping_, posted_, done_
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stopping_ = false;
  uint64_t posted_ = 0;
  uint64_t done_ = 0;
  std::thread thread_;
};

}  // namespace hix_standin
