// Recovery of the transport after a connection error: one reconnect on the
// worker thread, then the owner's error callback.

#include <exception>
#include <mutex>

#include "vum_hix_connection.h"
#include "vum_log.h"

void vum_hix_connection::hix_error_cb(hix_client_struct* /*handle*/, int error, void* data) {
  auto* self = static_cast<vum_hix_connection*>(data);
  VUM_LOGE("error=%d", error);
  if (error == 0) {
    return;
  }
  self->connection_failed.store(true, std::memory_order_release);
  _service_accessed = false;
  // Nothing may leave through the library's thread; without memory for the
  // task the connection stays failed.
  try {
    self->task_worker.add_task(nullptr, [self] {
      VUM_LOGI("hix error, hix_disconnect %p", static_cast<void*>(self));
      self->hix_disconnect();
      VUM_LOGI("hix error, trying to reconnect");
      try {
        self->hix_connect();
      } catch (const std::exception& e) {
        VUM_LOGE("could not reconnect: %s", e.what());
        return;
      }
      self->connection_failed.store(false, std::memory_order_release);
      VUM_LOGI("hix connection re-established");
      if (self->closing) {
        VUM_LOGI("sensor deactivated during ssr");
        return;
      }
      shared_callback<void(vum_error_type)> error_call;
      {
        std::lock_guard<std::mutex> lock(self->connection_mutex);
        error_call = self->error_cb;
      }
      // The last use of the connection: the callback may destroy it.
      if (error_call) {
        (*error_call)(VUM_ERROR_CONNECTION_RESTORED);
      }
    });
  } catch (const std::exception& e) {
    VUM_LOGE("could not queue the reconnect, %s", e.what());
  }
}
