// Set-up, service discovery and tear-down of the transport.

#include "vum_hix_connection.h"

#include <pthread.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "hix_error.h"
#include "hix_handle.h"
#include "vum_flags.h"
#include "vum_hix_connection_callback_context.h"
#include "vum_log.h"

// Shared by all connections of the process: the first wait that finds the service sets it, nothing
// here clears it, and later waits are then shorter.
std::atomic<bool> vum_hix_connection::_service_accessed{false};

namespace {

// Tries of the service wait, and the length of each, before and after the
// service has been seen once in this process.
constexpr int kFirstWaitTries = 4;
constexpr int kLaterWaitTries = 2;
constexpr std::chrono::milliseconds kFirstWaitTryLen{2000};
constexpr std::chrono::milliseconds kLaterWaitTryLen{500};

// Entries asked of the service list.
constexpr unsigned int kServiceListLen = 5;

// Accepted by the platform: at most 15 characters.
constexpr const char* kWorkerThreadName = "vum_hix_conn";

// Applied to the constructor's argument, so an empty callback throws before a member is built or
// the service is contacted.
template <typename Callback>
Callback non_empty(Callback cb) {
  if (!cb) {
    throw std::invalid_argument("vum_hix_connection: the event callback is empty");
  }
  return cb;
}

}  // namespace

vum_hix_connection::vum_hix_connection(std::function<void(const uint8_t*, size_t)> event_cb)
    : vum_hix_connection(non_empty(std::move(event_cb)), nullptr) {
  pthread_setname_np(task_worker.native_handle(), kWorkerThreadName);
}

vum_hix_connection::vum_hix_connection(
    std::function<void(const uint8_t*, size_t, uint64_t)> event_cb)
    : vum_hix_connection(nullptr, non_empty(std::move(event_cb))) {}

vum_hix_connection::vum_hix_connection(
    std::function<void(const uint8_t*, size_t)> plain_cb,
    std::function<void(const uint8_t*, size_t, uint64_t)> stamped_cb)
    : callback_ctx_(std::make_shared<callback_context>(this)),
      event_cb(share(std::move(plain_cb))),
      event_ts_cb(share(std::move(stamped_cb))),
      use_ts_cb(false),
      hix_handle(nullptr),
      service_ready(false),
      os_params(),
      connection_failed(false),
      closing(false),
      last_ind_ts(0),
      rt_sched_pending(false),
      rt_enabled(false),
      atrace_delay_checktime_ms(0),
      link_state_(link_state::open) {
  rt_sched_pending = rt_enabled = vum_enable_rt_task();
  atrace_delay_checktime_ms = get_atrace_delay_checktime_ms();
  use_ts_cb = event_ts_cb != nullptr;
  hix_connect();
  VUM_LOGD("_service_accessed %d", _service_accessed.load() ? 1 : 0);
}

vum_hix_connection::~vum_hix_connection() {
  closing = true;
  // No attempt is queued from here on; one already queued is dropped unrun
  // with the worker.
  {
    // Released outside connection_mutex, which its callback takes.
    hix_handle_owner notifier;
    {
      std::lock_guard<std::mutex> lock(connection_mutex);
      task_worker.cancel_delayed_tasks();
      notifier = std::move(retry_notifier_);
    }
  }
  hix_disconnect();
  wait_for_responses();
  if (callback_ctx_->on_rt_thread()) {
    leave_worker_if_releasing();
  }
  // task_worker, declared last, is destroyed first: it joins its thread,
  // dropping queued tasks and freeing their buffers (unless it was left to
  // end its task alone).
}

void vum_hix_connection::leave_worker_if_releasing() {
  bool releasing = false;
  {
    // Until the worker has decided: it releases the client it has taken
    // once the sends on it have ended.
    std::unique_lock<std::mutex> lock(connection_mutex);
    link_cv_.wait(lock, [this] { return link_state_ != link_state::draining; });
    releasing = link_state_ == link_state::releasing;
  }
  if (releasing) {
    // The release waits for this thread's callback, so the state stays; the
    // worker ends as the release returns, and its task then uses nothing of
    // the connection.
    callback_ctx_->leave();
    task_worker.leave_running_task();
  }
}

void vum_hix_connection::on_link_event(link_event e) {
  link_state next = link_state_;
  switch (e) {
    case link_event::error_reported:
      connection_failed.store(true, std::memory_order_release);
      if (link_state_ == link_state::open) {
        next = link_state::failed;
      }
      break;
    case link_event::attempt_began:
    case link_event::attempt_began_with_client:
      if (link_state_ == link_state::waiting_to_retry) {
        next = link_state::retrying;
      } else if (link_state_ == link_state::attempt_queued) {
        next = link_state::retrying_attempt_queued;
      } else {
        next = link_state::reconnecting;
      }
      if (e == link_event::attempt_began_with_client) {
        next = link_state::draining;
      }
      break;
    case link_event::queued_attempt_began:
      if (link_state_ == link_state::attempt_queued) {
        next = link_state::waiting_to_retry;
      }
      break;
    case link_event::sends_ended:
      if (link_state_ == link_state::draining) {
        next = link_state::releasing;
      }
      break;
    case link_event::released:
      if (link_state_ == link_state::releasing) {
        next = link_state::reconnecting;
      }
      break;
    case link_event::connected:
      connection_failed.store(false, std::memory_order_release);
      next = link_state::open;
      break;
    case link_event::attempt_failed:
      next = link_state_ == link_state::retrying_attempt_queued ? link_state::attempt_queued
                                                                : link_state::waiting_to_retry;
      break;
    case link_event::service_up_queued:
      if (link_state_ == link_state::waiting_to_retry) {
        next = link_state::attempt_queued;
      } else if (link_state_ == link_state::retrying) {
        next = link_state::retrying_attempt_queued;
      }
      break;
  }
  if (next != link_state_) {
    link_state_ = next;
    link_cv_.notify_all();
  }
}

void vum_hix_connection::set_error_cb(std::function<void(vum_error_type)> cb) {
  // Declared before the lock, so destroyed after it: this reference to the old callback is dropped
  // outside connection_mutex, and destructors of captured objects may take that mutex.
  shared_callback<void(vum_error_type)> replaced = share(std::move(cb));
  std::lock_guard<std::mutex> lock(connection_mutex);
  error_cb.swap(replaced);
}

void vum_hix_connection::set_resp_cb(std::function<void(uint32_t)> cb) {
  shared_callback<void(uint32_t)> replaced = share(std::move(cb));
  std::lock_guard<std::mutex> lock(connection_mutex);
  resp_cb.swap(replaced);
}

void vum_hix_connection::hix_wait_for_service() {
  {
    std::lock_guard<std::mutex> lock(connection_mutex);
    service_ready = false;
  }
  // Released outside connection_mutex, which its callback takes.
  hix_handle_owner notifier = watch_sns_client_service(hix_notify_cb, this);

  std::unique_lock<std::mutex> lock(connection_mutex);
  const int tries = _service_accessed ? kLaterWaitTries : kFirstWaitTries;
  for (int i = 0; i < tries && !service_ready; ++i) {
    const auto deadline = std::chrono::steady_clock::now() +
                          (_service_accessed ? kLaterWaitTryLen : kFirstWaitTryLen);
    if (service_cv.wait_until(lock, deadline, [this] { return service_ready; })) {
      break;
    }
    const int left = tries - i - 1;
    if (left > 0) {
      VUM_LOGE("timeout while waiting for sensors HIX service: will try %d more time(s)", left);
    } else {
      lock.unlock();
      throw std::runtime_error("FATAL: could not find sensors HIX service");
    }
  }
  // Also when the notification came before the first try began.
  _service_accessed = true;
}

void vum_hix_connection::hix_notify_cb(hix_client_struct* /*handle*/,
                                       hix_idl_service_object* /*service*/,
                                       hix_client_notify_event_type /*event*/, void* data) {
  auto* self = static_cast<vum_hix_connection*>(data);
  std::lock_guard<std::mutex> lock(self->connection_mutex);
  // The event type is ignored: each notification counts as the service being there.
  self->service_ready = true;
  self->service_cv.notify_one();
}

void vum_hix_connection::hix_connect() { connect(wake_hold::unchanged); }

void vum_hix_connection::connect(wake_hold hold) {
  hix_idl_service_object* service = sns_client_service();
  hix_service_info entries[kServiceListLen] = {};
  unsigned int num_entries = kServiceListLen;
  unsigned int num_services = 0;

  VUM_LOGV("waiting for sensors hix service");
  hix_wait_for_service();
  if (hold == wake_hold::take_once_listed) {
    // Awake from here through the open and the owner's error callback.
    task_worker.hold_running_task();
  }
  VUM_LOGV("connecting to hix service");

  int rc = hix_client_get_service_list(service, entries, &num_entries, &num_services);
  if (rc != 0) {
    throw hix_error(rc, "hix_client_get_service_list() failed");
  }
  if (num_entries == 0) {
    throw std::runtime_error("sensors service has no available instances");
  }

  std::unique_lock<std::mutex> lock(connection_mutex);
  // Tested under the mutex: a destructor that has set closing either
  // finds the client opened here or makes this return.
  if (closing) {
    lock.unlock();
    VUM_LOGI("connection got closed do not open hix_channel");
    return;
  }
  hix_service_info first = entries[0];
  rc = hix_client_init(&first, service, hix_indication_cb, callback_ctx_.get(), &os_params,
                       &hix_handle);
  if (rc != 0) {
    throw hix_error(rc, "hix_client_init() failed");
  }
  rc = hix_client_register_error_cb(hix_handle, hix_error_cb, callback_ctx_.get());
  if (rc != 0) {
    hix_handle_owner opened(std::exchange(hix_handle, nullptr));
    lock.unlock();
    opened.reset();
    throw hix_error(rc, "hix_client_register_error_cb() failed");
  }
  lock.unlock();
  VUM_LOGV("connected to vum for %p", static_cast<void*>(this));
}

void vum_hix_connection::hix_disconnect() { (void)disconnect(releaser::owner); }

bool vum_hix_connection::disconnect(releaser by) {
  hix_handle_owner handle;
  std::shared_ptr<callback_context> ctx;
  {
    std::unique_lock<std::mutex> lock(connection_mutex);
    handle.reset(std::exchange(hix_handle, nullptr));
    const bool attempt = by == releaser::attempt;
    const bool draining = attempt && handle != nullptr;
    if (attempt) {
      on_link_event(draining ? link_event::attempt_began_with_client : link_event::attempt_began);
    }
    calls_.wait_for_sends(lock);
    if (draining) {
      ctx = callback_ctx_;
      on_link_event(link_event::sends_ended);
    }
  }
  // Released outside the mutex: the release waits for a running callback,
  // which may itself be sending. On the worker nothing of the connection is
  // used until the release has returned: a real-time event callback that it
  // waits for may destroy the connection.
  handle.reset();
  if (ctx) {
    if (!ctx->end_release()) {
      return false;
    }
    std::lock_guard<std::mutex> lock(connection_mutex);
    on_link_event(link_event::released);
  }
  VUM_LOGV("disconnected from vum for %p", static_cast<void*>(this));
  return true;
}
