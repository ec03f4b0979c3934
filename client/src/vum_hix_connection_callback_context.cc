/*
 * Clears the connection pointer and checks it under one mutex, so a caller finds the connection
 * either usable or gone.
 */
#include "vum_hix_connection_callback_context.h"

vum_hix_connection* vum_hix_connection::callback_context::hold_connection(
    std::unique_lock<std::mutex>& hold) {
  hold = std::unique_lock<std::mutex>(mutex_);
  // The mutex stays locked through `hold` even when this returns null.
  return conn_.load(std::memory_order_relaxed);
}

bool vum_hix_connection::callback_context::end_release() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (conn_.load(std::memory_order_relaxed) == nullptr) {
    return false;
  }
  // Its callback thread has ended with it.
  rt_thread_.store(pthread_t{}, std::memory_order_relaxed);
  return true;
}

void vum_hix_connection::callback_context::leave() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Release order pairs with the acquire load in connection(), which skips the mutex.
  conn_.store(nullptr, std::memory_order_release);
}
