#include "worker.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "vum_log.h"

namespace {

// How long the thread looks for a new task before it sleeps: events of a
// batch arrive closer together than a sleep and a wake-up take.
constexpr auto spin_time = std::chrono::microseconds(5);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

// Locks `m`, trying for a short while before sleeping on it: the worker's
// critical sections are a few queue operations, far shorter than a sleep.
void lock_mutex(pthread_mutex_t* m) {
  for (int i = 0; i < 100; ++i) {
    if (pthread_mutex_trylock(m) == 0) {
      return;
    }
    cpu_relax();
  }
  pthread_mutex_lock(m);
}

}  // namespace

worker::worker()
    : running(true),
      tasks(&queue_blocks),
      ind_mem(&queue_blocks),
      thread(),
      unsuspendable(false),
      running_mem(nullptr),
      frame(nullptr),
      marks(&queue_blocks),
      waiting(false),
      queued_count(0) {
  std::strcpy(thread_status, "create");
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&cond, nullptr);
  int rc = pthread_create(&thread, nullptr, thread_execute, this);
  if (rc != 0) {
    pthread_cond_destroy(&cond);
    pthread_mutex_destroy(&mutex);
    throw std::system_error(rc, std::generic_category(), "could not start the worker thread");
  }
}

worker::~worker() {
  pthread_mutex_lock(&mutex);
  running.store(false, std::memory_order_release);
  pthread_cond_signal(&cond);
  // Called by the running task (or as its closure is destroyed): the thread
  // cannot join itself. It ends as the task returns and touches nothing of
  // this object any more; the task's buffer and the wake lock go with it,
  // freed then.
  const bool own_thread = pthread_equal(pthread_self(), thread) != 0;
  if (own_thread) {
    if (running_mem != nullptr) {
      ind_mem.pop_front();  // the running task's buffer, the oldest queued
      frame->mem = running_mem;
      running_mem = nullptr;
    }
    frame->wakelock = std::move(wakelock);
    frame->destroyed = true;
  }
  pthread_mutex_unlock(&mutex);
  if (own_thread) {
    pthread_detach(thread);
  } else {
    pthread_join(thread, nullptr);
  }
  remaining_ind_mem_cleanup();
  wakelock.reset();
  pthread_cond_destroy(&cond);
  pthread_mutex_destroy(&mutex);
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

bool worker::spin_for_task(unsigned seen) const {
  const auto end = std::chrono::steady_clock::now() + spin_time;
  do {
    for (int i = 0; i < 64; ++i) {
      if (queued_count.load(std::memory_order_acquire) != seen) {
        return true;
      }
      cpu_relax();
    }
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

void worker::run() {
  // The buffer of the last task, freed outside the mutex (unless the task
  // freed it before).
  void* finished_mem = nullptr;
  lock_mutex(&mutex);
  // The thread holds the mutex except while it looks for work and while a
  // task runs; ending one task and taking the next is one critical section.
  while (running.load(std::memory_order_acquire)) {
    if (tasks.empty()) {
      const unsigned seen = queued_count.load(std::memory_order_relaxed);
      pthread_mutex_unlock(&mutex);
      std::free(finished_mem);
      finished_mem = nullptr;
      const bool found = spin_for_task(seen);
      lock_mutex(&mutex);
      if (!found && tasks.empty() && running.load(std::memory_order_acquire)) {
        waiting = true;
        pthread_cond_wait(&cond, &mutex);
        waiting = false;
      }
      continue;
    }
    // Out of the queue before it runs: the task and its closure live on this
    // thread's stack, which outlasts a destruction of the worker by the task.
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    const task_marks marked = marks.front();
    marks.pop_front();
    // A task that owns a buffer runs while its buffer is the oldest queued.
    running_mem = marked.owns_mem && !ind_mem.empty() ? ind_mem.front() : nullptr;
    running_frame here;
    frame = &here;
    pthread_mutex_unlock(&mutex);
    std::free(finished_mem);
    finished_mem = nullptr;

    if (task) {
      try {
        task();
      } catch (const std::exception& e) {
        VUM_LOGE("task failed, %s", e.what());
      } catch (...) {
        VUM_LOGE("task failed, %s", "unknown exception");
      }
    }
    // Destroyed after it has returned, outside the mutex.
    task = nullptr;
    if (here.destroyed) {
      // The task destroyed the worker: only this stack is left. The wake
      // lock is released now that the task has returned.
      std::free(here.mem);
      here.wakelock.reset();
      return;
    }

    lock_mutex(&mutex);
    frame = nullptr;
    finished_mem = release_running_mem();
    if (marked.took_hold && wakelock) {
      wakelock->put(true);
    }
  }
  pthread_mutex_unlock(&mutex);
  std::free(finished_mem);
  std::strcpy(thread_status, "exit");
}

void worker::add_task(void* ind_mem_ptr, std::function<void()> task) {
  lock_mutex(&mutex);
  // All or nothing: a queue that cannot grow leaves the others as they were.
  int pushed = 0;
  try {
    tasks.push_back(std::move(task));
    ++pushed;
    marks.push_back(task_marks{ind_mem_ptr != nullptr, false});
    ++pushed;
    if (ind_mem_ptr != nullptr) {
      ind_mem.push_back(ind_mem_ptr);
    }
  } catch (...) {
    if (pushed > 1) marks.pop_back();
    if (pushed > 0) tasks.pop_back();
    pthread_mutex_unlock(&mutex);
    throw;
  }
  if (wakelock) {
    marks.back().took_hold = wakelock->get();
  }
  if (waiting) {
    pthread_cond_signal(&cond);
  }
  pthread_mutex_unlock(&mutex);
  // After the unlock, so that a thread looking for work finds the mutex free.
  queued_count.fetch_add(1, std::memory_order_release);
}

void worker::ind_mem_free() {
  if (pthread_equal(pthread_self(), thread) && running_mem != nullptr) {
    // The running task's own buffer, the oldest queued: the thread removes
    // and frees it when the task returns, in the critical section it takes
    // then anyway. Only this thread sets running_mem while it runs.
    return;
  }
  void* mem = nullptr;
  lock_mutex(&mutex);
  if (!ind_mem.empty()) {
    mem = ind_mem.front();
    ind_mem.pop_front();
    if (mem == running_mem) {
      running_mem = nullptr;
    }
  }
  pthread_mutex_unlock(&mutex);
  // Out of the queue already: the block is this caller's alone.
  std::free(mem);
}

void* worker::release_running_mem() {
  void* mem = running_mem;
  if (mem != nullptr) {
    // Still the oldest queued buffer: nothing frees buffers out of order.
    ind_mem.pop_front();
    running_mem = nullptr;
  }
  return mem;
}

void worker::remaining_ind_mem_cleanup() {
  pthread_mutex_lock(&mutex);
  while (!ind_mem.empty()) {
    std::free(ind_mem.front());
    ind_mem.pop_front();
  }
  running_mem = nullptr;
  pthread_mutex_unlock(&mutex);
}

worker::recycled_blocks::~recycled_blocks() {
  while (kept > 0) {
    ::operator delete(blocks[--kept], kept_size);
  }
}

void* worker::recycled_blocks::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (kept > 0 && bytes == kept_size && alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return blocks[--kept];
  }
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    return ::operator new(bytes, std::align_val_t(alignment));
  }
  return ::operator new(bytes);
}

void worker::recycled_blocks::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(p, bytes, std::align_val_t(alignment));
    return;
  }
  if (bytes != kept_size) {
    // The chunks of the queues all have one size; a map that grew and was
    // given back has another. Keep the latest size.
    while (kept > 0) {
      ::operator delete(blocks[--kept], kept_size);
    }
    kept_size = bytes;
  }
  if (kept < max_kept) {
    blocks[kept++] = p;
    return;
  }
  ::operator delete(p, bytes);
}

int worker::make_unsuspendable(std::string name) {
  if (unsuspendable) {
    VUM_LOGE("already set, must not set more than once");
    return -1;
  }
  unsuspendable = true;
  auto lock = std::make_unique<sns_wakelock>(std::move(name));
  pthread_mutex_lock(&mutex);
  wakelock = std::move(lock);
  pthread_mutex_unlock(&mutex);
  return 0;
}
