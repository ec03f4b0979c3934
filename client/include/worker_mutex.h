// The mutex of the library's worker: a POSIX mutex that is tried for a short
// while before the caller sleeps on it, since the worker's critical sections
// are a few queue operations, far shorter than a sleep and a wake-up. Taken
// through std::lock_guard or std::unique_lock.
#pragma once

#include <pthread.h>

// One pause of a spinning wait.
inline void worker_cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  asm volatile("yield");
#endif
}

class worker_mutex {
 public:
  worker_mutex() { pthread_mutex_init(&m_, nullptr); }
  ~worker_mutex() { pthread_mutex_destroy(&m_); }
  worker_mutex(const worker_mutex&) = delete;
  worker_mutex& operator=(const worker_mutex&) = delete;

  void lock() {
    for (int i = 0; i < 100; ++i) {
      if (pthread_mutex_trylock(&m_) == 0) {
        return;
      }
      worker_cpu_relax();
    }
    pthread_mutex_lock(&m_);
  }
  bool try_lock() { return pthread_mutex_trylock(&m_) == 0; }
  void unlock() { pthread_mutex_unlock(&m_); }
  // For a condition wait while it is held.
  pthread_mutex_t* native_handle() { return &m_; }

 private:
  pthread_mutex_t m_;
};
