// The data of a HIX client's indication and error callbacks.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "vum_hix_connection.h"

// Outlives the connection while the worker releases its client: a real-time
// event callback that the release waits for may destroy the connection, and
// callbacks of that client may still come until the release takes effect.
struct VUM_HIDDEN vum_hix_connection::callback_context {
  explicit callback_context(vum_hix_connection* c) : conn(c) {}

  // Guards the clearing of conn; held by an error report while it uses the
  // connection. Taken before connection_mutex, never under it.
  std::mutex mutex;
  // Null once the connection is gone. Indications read it without the
  // mutex: it is cleared only on the thread that delivers them.
  std::atomic<vum_hix_connection*> conn;
  // The thread that runs the open client's real-time event callbacks, once
  // one has run; cleared when the worker's release of that client has
  // returned. That thread runs nothing else of the connection, so a
  // destructor on it runs inside such a callback.
  std::atomic<pthread_t> rt_thread{};

  // On the thread of a real-time event callback, before the callback.
  void mark_rt_thread() {
    const pthread_t self = pthread_self();
    if (!pthread_equal(rt_thread.load(std::memory_order_relaxed), self)) {
      rt_thread.store(self, std::memory_order_relaxed);
    }
  }
  bool on_rt_thread() const {
    return pthread_equal(rt_thread.load(std::memory_order_relaxed), pthread_self()) != 0;
  }
};
