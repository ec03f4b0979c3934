// The data of a HIX client's indication and error callbacks.
//
// It outlives the connection while the worker releases the connection's
// client: a real-time event callback that the release waits for may destroy
// the connection, and callbacks of that client may still come until the
// release takes effect. The release handshake, between the worker's
// recovery attempt and a destructor that runs inside a real-time event
// callback of the client being released:
//
// 1. The worker takes the client (the link is draining), waits for the
//    sends on it to end and marks the link releasing, under the connection
//    mutex; it releases the client after giving the mutex back. The release
//    waits for the client's callbacks under way.
// 2. A destructor on that client's callback thread (on_rt_thread()) waits
//    while the link is draining. Finding it releasing, it knows that the
//    release cannot return before this callback does: it leaves the
//    connection (leave()) and the worker (worker::leave_running_task()) and
//    returns without joining the worker. Finding it in any other state, it
//    joins the worker as usual.
// 3. An error report holds this context's mutex while it uses the connection
//    (hold_connection()): leave() waits for a report under way, and a later
//    report finds no connection.
// 4. Once the release has returned, the worker asks end_release(): false
//    when the connection was left meanwhile, and its task then uses nothing
//    of it; otherwise the attempt goes on to connect.
#pragma once

#include <pthread.h>

#include <atomic>
#include <mutex>

#include "vum_hix_connection.h"

class VUM_HIDDEN vum_hix_connection::callback_context {
 public:
  explicit callback_context(vum_hix_connection* c) : conn_(c) {}
  callback_context(const callback_context&) = delete;
  callback_context& operator=(const callback_context&) = delete;

  // For an indication: the connection, or null once it is gone. Read
  // without the mutex: it is cleared only on the thread that delivers them.
  vum_hix_connection* connection() const { return conn_.load(std::memory_order_acquire); }
  // For an error report: the connection, which stays until `hold` is given
  // back (step 3); null once it is gone.
  vum_hix_connection* hold_connection(std::unique_lock<std::mutex>& hold);
  // Step 4, on the worker thread.
  bool end_release();
  // Step 2, by the destructor: no callback reaches the connection from here
  // on.
  void leave();

  // On the thread of a real-time event callback, before the callback.
  void mark_rt_thread() {
    const pthread_t self = pthread_self();
    if (!pthread_equal(rt_thread_.load(std::memory_order_relaxed), self)) {
      rt_thread_.store(self, std::memory_order_relaxed);
    }
  }
  // A destructor on this thread runs inside a real-time event callback.
  bool on_rt_thread() const {
    return pthread_equal(rt_thread_.load(std::memory_order_relaxed), pthread_self()) != 0;
  }

 private:
  // Guards the clearing of conn_. Taken before the connection mutex, never
  // under it.
  std::mutex mutex_;
  // Null once the connection is gone.
  std::atomic<vum_hix_connection*> conn_;
  // The thread that runs the open client's real-time event callbacks, once
  // one has run; cleared when the worker's release of that client has
  // returned. That thread runs nothing else of the connection, so a
  // destructor on it runs inside such a callback.
  std::atomic<pthread_t> rt_thread_{};
};
