// Recovery of the transport after a connection error: a reconnect on the
// worker thread, then the owner's error callback. An attempt that fails is
// followed by another when the service is reported up, or at the latest
// kRetryWait after it (a delayed task of the worker), for as long as the
// connection lives.

#include <exception>
#include <mutex>
#include <utility>

#include "hix_error.h"
#include "hix_handle.h"
#include "vum_hix_connection.h"
#include "vum_hix_connection_callback_context.h"
#include "vum_log.h"

namespace {

// The longest time between a failed attempt and the next one, as long as
// the longest service wait.
constexpr std::chrono::seconds kRetryWait{8};

}  // namespace

void vum_hix_connection::hix_error_cb(hix_client_struct* /*handle*/, int error, void* data) {
  auto* ctx = static_cast<callback_context*>(data);
  // Held while the connection is used: its destructor may run on another
  // thread of the library meanwhile.
  std::unique_lock<std::mutex> hold;
  vum_hix_connection* self = ctx->hold_connection(hold);
  if (self == nullptr) {
    return;
  }
  VUM_LOGE("error=%d", error);
  if (error == 0) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(self->connection_mutex);
    self->on_link_event(link_event::error_reported);
  }
  _service_accessed = false;
  // Nothing may leave through the library's thread; without memory for the
  // task the connection stays failed.
  try {
    self->task_worker.add_task(nullptr, self->recovery_task(attempt::on_error));
  } catch (const std::exception& e) {
    VUM_LOGE("could not queue the reconnect, %s", e.what());
  }
}

std::function<void()> vum_hix_connection::recovery_task(attempt kind) {
  return [this, kind] {
    if (kind != attempt::on_error) {
      std::lock_guard<std::mutex> lock(connection_mutex);
      if (kind == attempt::on_service_up) {
        on_link_event(link_event::queued_attempt_began);
      }
      if (!may_retry() || closing) {
        return;  // recovered meanwhile, or closing
      }
    }
    VUM_LOGI("hix error, hix_disconnect %p", static_cast<void*>(this));
    if (!disconnect(releaser::attempt)) {
      return;  // destroyed during the release: nothing of it is used
    }
    VUM_LOGI("hix error, trying to reconnect");
    try {
      connect(kind == attempt::on_timer ? wake_hold::take_once_listed : wake_hold::unchanged);
    } catch (const std::exception& e) {
      VUM_LOGE("could not reconnect: %s", e.what());
      retry_later();
      return;
    } catch (...) {
      VUM_LOGE("could not reconnect: %s", "unknown exception");
      retry_later();
      return;
    }
    stop_retrying();
    VUM_LOGI("hix connection re-established");
    if (closing) {
      VUM_LOGI("sensor deactivated during ssr");
      return;
    }
    shared_callback<void(vum_error_type)> error_call;
    {
      std::lock_guard<std::mutex> lock(connection_mutex);
      error_call = error_cb;
    }
    // The last use of the connection: the callback may destroy it.
    if (error_call) {
      (*error_call)(VUM_ERROR_CONNECTION_RESTORED);
    }
  };
}

void vum_hix_connection::retry_later() {
  {
    std::lock_guard<std::mutex> lock(connection_mutex);
    if (closing) {
      return;
    }
    on_link_event(link_event::attempt_failed);
    // One attempt waits for its time at a time.
    task_worker.cancel_delayed_tasks();
    try {
      task_worker.add_delayed_task(kRetryWait, recovery_task(attempt::on_timer));
    } catch (const std::exception& e) {
      // The notifier's report still queues the next one.
      VUM_LOGE("could not queue the reconnect, %s", e.what());
    }
    if (retry_notifier_ != nullptr) {
      return;
    }
  }
  // Made outside connection_mutex: its first report (the service is listed)
  // may come at once and takes the mutex. Only this thread makes or keeps
  // one.
  hix_handle_owner notifier;
  try {
    notifier = watch_sns_client_service(hix_retry_notify_cb, this);
  } catch (const hix_error& e) {
    VUM_LOGE("could not watch for the service, %s", e.what());
    return;  // the delayed attempt still tries again
  }
  std::lock_guard<std::mutex> lock(connection_mutex);
  if (may_retry() && !closing) {
    retry_notifier_ = std::move(notifier);
    return;
  }
  // Not kept: released once the mutex is given back (declared before it).
}

void vum_hix_connection::stop_retrying() {
  // Released outside connection_mutex, which its callback takes.
  hix_handle_owner notifier;
  std::lock_guard<std::mutex> lock(connection_mutex);
  on_link_event(link_event::connected);
  task_worker.cancel_delayed_tasks();
  notifier = std::move(retry_notifier_);
}

void vum_hix_connection::queue_retry() {
  if (!may_queue_attempt() || closing) {
    return;
  }
  try {
    task_worker.add_task(nullptr, recovery_task(attempt::on_service_up));
    on_link_event(link_event::service_up_queued);
    task_worker.cancel_delayed_tasks();
  } catch (const std::exception& e) {
    // The delayed attempt still comes.
    VUM_LOGE("could not queue the reconnect, %s", e.what());
  }
}

void vum_hix_connection::hix_retry_notify_cb(hix_client_struct* /*handle*/,
                                             hix_idl_service_object* /*service*/,
                                             hix_client_notify_event_type event, void* data) {
  if (event != HIX_CLIENT_SERVICE_COUNT_INC) {
    return;
  }
  auto* self = static_cast<vum_hix_connection*>(data);
  std::lock_guard<std::mutex> lock(self->connection_mutex);
  self->queue_retry();
}
