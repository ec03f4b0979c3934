// The data of a HIX client's indication and error callbacks.
#pragma once

#include <atomic>
#include <mutex>

#include "vum_hix_connection.h"

// Outlives the connection while the worker releases its client: a real-time
// event callback that the release waits for may destroy the connection, and
// callbacks of that client may still come until the release takes effect.
struct VUM_HIDDEN vum_hix_connection::callback_context {
  explicit callback_context(vum_hix_connection* c) : conn(c) {}

  // Guards worker_releasing and the clearing of conn; held by an error
  // report while it uses the connection.
  std::mutex mutex;
  // Null once the connection is gone. Indications read it without the
  // mutex: it is cleared only on the thread that delivers them.
  std::atomic<vum_hix_connection*> conn;
  // The worker is inside the release of the client and touches nothing of
  // the connection until it returns.
  bool worker_releasing = false;
};

// The connection whose real-time event callback runs on this thread; null
// outside one.
inline const vum_hix_connection*& delivering_here() {
  static thread_local const vum_hix_connection* conn = nullptr;
  return conn;
}
