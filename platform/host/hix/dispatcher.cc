/*
 * Runs queued callbacks on one thread, with a single mutex and condition variable between that
 * thread and its callers. The thread holds a shared_ptr to its dispatcher, so the object lives
 * until the loop returns, even if the other owners let go. Posted and finished callbacks are
 * counted, and flush() waits for the finished count to reach the posted count it saw on entry.
 */
#include "dispatcher.h"

#include <pthread.h>

#include <utility>

namespace hix_standin {

std::shared_ptr<dispatcher> dispatcher::start(std::string name) {
  auto d = std::make_shared<dispatcher>(std::move(name));
  d->thread_ = std::thread([d] { d->loop(); });
  return d;
}

bool dispatcher::post(std::function<void()> f) {
  std::lock_guard<std::mutex> lk(m_);
  if (stopping_) {
    return false;
  }
  q_.push_back(std::move(f));
  ++posted_;
  cv_.notify_all();
  return true;
}

void dispatcher::stop() {
  // Declared outside the locked block so that the dropped callbacks, and whatever they captured,
  // are destroyed after the mutex is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lk(m_);
    stopping_ = true;
    dropped.swap(q_);
    cv_.notify_all();
  }
  if (std::this_thread::get_id() == thread_.get_id()) {
    thread_.detach();
  } else if (thread_.joinable()) {
    thread_.join();
  }
}

bool dispatcher::flush(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_);
  const uint64_t target = posted_;
  // A stop also ends the wait, so true can mean that queued callbacks were dropped.
  return cv_.wait_for(lk, timeout, [&] { return done_ >= target || stopping_; });
}

void dispatcher::loop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_.wait(lk, [&] { return stopping_ || !q_.empty(); });
    if (stopping_) {
      return;
    }
    std::function<void()> f = std::move(q_.front());
    q_.pop_front();
    // Callbacks run unlocked, so they may post to or stop this same dispatcher.
    lk.unlock();
    f();
    // Releases the captures before the callback counts as done and while the mutex is still free.
    f = nullptr;
    lk.lock();
    ++done_;
    cv_.notify_all();
  }
}

}  // namespace hix_standin
