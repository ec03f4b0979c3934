#include "worker.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>

#include "vum_log.h"

namespace {

using mutex_guard = std::lock_guard<worker_mutex>;
using mutex_lock = std::unique_lock<worker_mutex>;

// How the thread looks for a new task before it sleeps: events of a batch
// arrive closer together than a sleep and a wake-up take. Each round yields
// the CPU first (to a producer that may share it), then looks once, then
// pauses: a look reads the line that queueing writes, so looks are spaced
// far enough apart that a producer queues several tasks between them on a
// line that stays in its cache.
constexpr int kLookRounds = 2;
constexpr auto kLookInterval = std::chrono::microseconds(2);

// How long delayed tasks that are due wait after the queue could not grow
// for them, before the next attempt.
constexpr auto kAdmitRetryPause = std::chrono::milliseconds(20);

}  // namespace

worker::worker()
    : running(true),
      thread(),
      unsuspendable(false),
      running_mem_(nullptr),
      running_frame_(nullptr),
      detach_thread_(false),
      queued_count_(0),
      waiting_(false),
      tasks(&queue_blocks_) {
  std::strcpy(thread_status, "create");
  pthread_condattr_t cond_attr;
  pthread_condattr_init(&cond_attr);
  // The time-outs of delayed tasks are on the steady clock.
  pthread_condattr_setclock(&cond_attr, CLOCK_MONOTONIC);
  pthread_cond_init(&cond, &cond_attr);
  pthread_condattr_destroy(&cond_attr);
  int rc = pthread_create(&thread, nullptr, thread_execute, this);
  if (rc != 0) {
    pthread_cond_destroy(&cond);
    throw std::system_error(rc, std::generic_category(), "could not start the worker thread");
  }
}

worker::~worker() {
  const bool own_thread = pthread_equal(pthread_self(), thread) != 0;
  {
    mutex_guard guard(mutex);
    running.store(false, std::memory_order_release);
    pthread_cond_signal(&cond);
    // Called by the running task (or as its closure is destroyed): the
    // thread cannot join itself. It ends as the task returns and touches
    // nothing of this object any more; the task's buffer and the wake lock
    // go with it, freed then.
    if (own_thread) {
      leave_to_frame();
    }
  }
  if (own_thread || detach_thread_) {
    pthread_detach(thread);
  } else {
    pthread_join(thread, nullptr);
  }
  remaining_ind_mem_cleanup();
  wakelock.reset();
  pthread_cond_destroy(&cond);
}

void worker::leave_to_frame() {
  running_frame_->mem = running_mem_.exchange(nullptr, std::memory_order_relaxed);
  running_frame_->wakelock = std::move(wakelock);
  running_frame_->destroyed.store(true, std::memory_order_release);
}

void worker::leave_running_task() {
  mutex_guard guard(mutex);
  running.store(false, std::memory_order_release);
  if (running_frame_ != nullptr) {
    leave_to_frame();
    detach_thread_ = true;
  }
}

void* worker::thread_execute(void* p) {
  if (p == nullptr) {
    return nullptr;
  }
  worker* self = static_cast<worker*>(p);
  // The exit value, taken first: the worker may be gone when run() returns.
  char* status = self->thread_status;
  self->run();
  return status;
}

bool worker::poll_for_task(unsigned seen) const {
  for (int round = 0; round < kLookRounds; ++round) {
    sched_yield();
    const auto next = std::chrono::steady_clock::now() + kLookInterval;
    if (queued_count_.load(std::memory_order_acquire) != seen) {
      return true;
    }
    do {
      for (int i = 0; i < 8; ++i) {
        worker_cpu_relax();
      }
    } while (std::chrono::steady_clock::now() < next);
  }
  return queued_count_.load(std::memory_order_acquire) != seen;
}

void worker::run() {
  // Taken from the queue a batch at a time, so that queueing goes on
  // without the thread taking the mutex (and its cache line) for every task.
  constexpr std::size_t kBatchMax = 16;
  entry batch[kBatchMax];
  mutex_lock lock(mutex);
  while (running.load(std::memory_order_acquire)) {
    admit_due_tasks();
    if (tasks.empty()) {
      const unsigned seen = queued_count_.load(std::memory_order_relaxed);
      lock.unlock();
      const bool found = poll_for_task(seen);
      lock.lock();
      admit_due_tasks();
      if (!found && tasks.empty() && running.load(std::memory_order_acquire)) {
        wait_for_work();
      }
      continue;
    }
    // Out of the queue before they run: the tasks and their closures live on
    // this thread's stack, which outlasts a destruction of the worker by a
    // task.
    std::size_t n = 0;
    while (n < kBatchMax && !tasks.empty()) {
      batch[n++] = std::move(tasks.front());
      tasks.pop_front();
    }
    lock.unlock();
    std::size_t i = 0;
    for (; i < n && running.load(std::memory_order_acquire); ++i) {
      if (!run_one(batch[i])) {
        // The task destroyed the worker: only this stack is left.
        drop(batch + i + 1, batch + n);
        return;
      }
    }
    // Stopped: the rest is dropped unrun.
    drop(batch + i, batch + n);
    lock.lock();
  }
  lock.unlock();
  std::strcpy(thread_status, "exit");
}

void worker::admit_due_tasks() {
  if (delayed_.empty()) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now < admit_after_) {
    return;
  }
  // Without a hold: a delayed task takes one only when it asks.
  std::size_t due = 0;
  for (; due < delayed_.size() && delayed_[due].due <= now; ++due) {
    try {
      tasks.emplace_back();
    } catch (const std::bad_alloc& ex) {
      // This one and those after it stay delayed, tried again after a pause
      // (memory may stay short a while); logged once per run of failures.
      admit_after_ = now + kAdmitRetryPause;
      if (!admit_failed_) {
        VUM_LOGE("could not queue a delayed task, %s", ex.what());
        admit_failed_ = true;
      }
      break;
    }
    admit_failed_ = false;
    tasks.back().run = worker_task(std::move(delayed_[due].run));
  }
  delayed_.erase(delayed_.begin(), delayed_.begin() + static_cast<std::ptrdiff_t>(due));
}

void worker::wait_for_work() {
  waiting_ = true;
  if (delayed_.empty()) {
    pthread_cond_wait(&cond, mutex.native_handle());
  } else {
    const auto since = std::max(delayed_.front().due, admit_after_).time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{};
    until.tv_sec = static_cast<time_t>(secs.count());
    until.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    pthread_cond_timedwait(&cond, mutex.native_handle(), &until);
  }
  waiting_ = false;
}

void worker::add_delayed_task(std::chrono::milliseconds delay, std::function<void()> task_fn) {
  delayed_task d{std::chrono::steady_clock::now() + delay, std::move(task_fn)};
  mutex_guard guard(mutex);
  auto at = delayed_.begin();
  while (at != delayed_.end() && at->due <= d.due) {
    ++at;
  }
  delayed_.insert(at, std::move(d));
  if (waiting_) {
    // To wait for this one's time too.
    waiting_ = false;
    pthread_cond_signal(&cond);
  }
}

void worker::cancel_delayed_tasks() {
  std::vector<delayed_task> dropped;  // destroyed outside the mutex
  mutex_guard guard(mutex);
  dropped.swap(delayed_);
}

void worker::hold_running_task() {
  if (pthread_equal(pthread_self(), thread) == 0 || running_frame_ == nullptr) {
    return;
  }
  mutex_guard guard(mutex);
  if (wakelock && !running_frame_->running->took_hold) {
    running_frame_->running->took_hold = wakelock->get();
  }
}

bool worker::run_one(entry& e) {
  running_frame here;
  here.running = &e;
  running_frame_ = &here;
  running_mem_.store(e.mem, std::memory_order_relaxed);
  e.mem = nullptr;
  if (e.run) {
    try {
      e.run();
    } catch (const std::exception& ex) {
      VUM_LOGE("task failed, %s", ex.what());
    } catch (...) {
      VUM_LOGE("task failed, %s", "unknown exception");
    }
  }
  // Destroyed after it has returned.
  e.run = worker_task();
  if (here.destroyed.load(std::memory_order_acquire)) {
    // The wake lock is released now that the task has returned.
    std::free(here.mem);
    here.wakelock.reset();
    return false;
  }
  running_frame_ = nullptr;
  // Unless the task freed it before.
  std::free(running_mem_.exchange(nullptr, std::memory_order_relaxed));
  if (e.took_hold) {
    mutex_guard guard(mutex);
    if (wakelock) {
      wakelock->put(true);
    }
  }
  return true;
}

void worker::drop(entry* first, entry* last) {
  for (entry* e = first; e != last; ++e) {
    std::free(e->mem);
    e->mem = nullptr;
    e->run = worker_task();
  }
}

void worker::add_task(void* ind_mem_ptr, std::function<void()> task_fn) {
  queue(ind_mem_ptr, worker_task(std::move(task_fn)));
}

void worker::queue(void* ind_mem_ptr, worker_task t) {
  {
    mutex_guard guard(mutex);
    // Delayed tasks that are due go first, in the order they fell due.
    admit_due_tasks();
    tasks.push_back(entry{std::move(t), ind_mem_ptr, false});
    if (wakelock) {
      tasks.back().took_hold = wakelock->get();
    }
    if (waiting_) {
      waiting_ = false;
      pthread_cond_signal(&cond);
    }
  }
  // After the unlock, so that a thread looking for work finds the mutex
  // free; the line is still this thread's.
  queued_count_.fetch_add(1, std::memory_order_release);
}

void worker::ind_mem_free() {
  if (pthread_equal(pthread_self(), thread) &&
      running_mem_.load(std::memory_order_relaxed) != nullptr) {
    // The running task's own buffer, the oldest queued: the thread frees it
    // when the task returns.
    return;
  }
  void* mem = running_mem_.exchange(nullptr, std::memory_order_relaxed);
  if (mem == nullptr) {
    mutex_guard guard(mutex);
    for (entry& e : tasks) {
      if (e.mem != nullptr) {
        mem = e.mem;
        e.mem = nullptr;
        break;
      }
    }
  }
  // Out of the queue already: the block is this caller's alone.
  std::free(mem);
}

void worker::remaining_ind_mem_cleanup() {
  std::free(running_mem_.exchange(nullptr, std::memory_order_relaxed));
  mutex_guard guard(mutex);
  for (entry& e : tasks) {
    std::free(e.mem);
    e.mem = nullptr;
  }
}

int worker::make_unsuspendable(std::string name) {
  if (unsuspendable) {
    VUM_LOGE("already set, must not set more than once");
    return -1;
  }
  unsuspendable = true;
  auto lock = std::make_unique<sns_wakelock>(std::move(name));
  // A task that never returns (it called exit()) would leave it held.
  lock->release_at_exit();
  mutex_guard guard(mutex);
  wakelock = std::move(lock);
  return 0;
}
