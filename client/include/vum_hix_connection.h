// The transport of a connection: one client of the HIX sensor client
// service. It waits for the service, opens a client on its first instance,
// sends serialized requests as HIX request 0x20, hands the payload of each
// report indication to the event callback (on the HIX callback thread in
// real-time mode, else through the worker) and recovers after a connection
// error, trying again after a failed attempt for as long as it lives.
//
// Locks, in the order they are taken (each only before those after it,
// never under them):
//   1. the callback context's mutex (vum_hix_connection_callback_context.h);
//   2. connection_mutex, the connection's one mutex: its state, below;
//   3. the worker's mutex, taken under connection_mutex to queue or cancel
//      an attempt;
//   4. the wake lock's count mutex, taken under the worker's for a hold.
// The wake lock's list of locks by name and its exit list have mutexes of
// their own, taken as a wake lock is made, marked or destroyed, under none
// of the above.
//
// One second mutex stays, the callback context's, for a lifetime: an error
// report and the worker after a release take it when the connection may be
// gone already, to learn whether it is. Nothing else waits under
// connection_mutex for a callback that takes it: a notifier or a client is
// moved out under it and released once it is given back.
#pragma once

#include <hix/hix_client.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hix_handle_owner.h"
#include "vum_error_type.h"
#include "vum_export.h"
#include "vum_hix_call_count.h"
#include "worker.h"

class VUM_EXPORT vum_hix_connection {
 public:
  // Both connect before they return and throw std::invalid_argument for an
  // empty callback, hix_error or std::runtime_error when the set-up fails.
  vum_hix_connection(std::function<void(const uint8_t*, size_t)> event_cb);
  vum_hix_connection(std::function<void(const uint8_t*, size_t, uint64_t)> event_cb);
  ~vum_hix_connection();

  vum_hix_connection(const vum_hix_connection&) = delete;
  vum_hix_connection& operator=(const vum_hix_connection&) = delete;

  // Sends one serialized request of at most 1000 bytes and waits up to
  // 2000 ms for the response. Refused with a log line (no throw) while the
  // connection is failed or has no open client; throws std::runtime_error
  // for an oversized request and hix_error for a failed send.
  void send_request(const std::string& pb_req_msg_encoded);

  void hix_connect();
  // Releases the open client, after the sends under way on it have ended.
  void hix_disconnect();
  void hix_wait_for_service();

  static void hix_notify_cb(hix_client_struct* handle, hix_idl_service_object* service,
                            hix_client_notify_event_type event, void* data);
  // The client's indication and error callbacks. Their `data` is the
  // connection's callback context (what hix_client_init and
  // hix_client_register_error_cb were given), not the connection: a caller
  // that delivers to them passes the data the connection registered. The
  // notifiers' callbacks (hix_notify_cb, hix_retry_notify_cb) get the
  // connection.
  static void hix_indication_cb(hix_client_struct* handle, unsigned int msg_id, void* buf,
                                unsigned int len, void* data);
  static void hix_error_cb(hix_client_struct* handle, int error, void* data);

  void handle_indication_realtime(unsigned int msg_id, void* buf, unsigned int len, uint64_t ts);
  void handle_indication(unsigned int msg_id, void* buf, unsigned int len, uint64_t ts);

  // Set once a service wait of the process has succeeded, cleared by a
  // connection error; selects the length of the next service wait.
  static std::atomic<bool> _service_accessed;

 private:
  friend class vum_connection;

  // Both public constructors: the callback given is the one used, the
  // other is empty.
  vum_hix_connection(std::function<void(const uint8_t*, size_t)> plain_cb,
                     std::function<void(const uint8_t*, size_t, uint64_t)> stamped_cb);

  // What the client's indication and error callbacks get as their data (the
  // connection, or null once it is gone), shared with a release under way on
  // the worker; its file tells the release handshake.
  class callback_context;

  // Who releases the client.
  enum class releaser {
    owner,    // hix_disconnect(): the constructor's caller or the destructor
    attempt,  // a recovery attempt, on the worker
  };
  // hix_disconnect() for `by`. False when the connection was destroyed while
  // an attempt released its client (from a real-time event callback that the
  // release waited for): nothing of it may be used any more.
  bool disconnect(releaser by);
  // In the destructor, on a thread inside a real-time event callback of this
  // connection: when the worker is releasing the client whose callback that
  // is, the release cannot end before this thread returns, so the worker is
  // left to end its task alone instead of being joined.
  void leave_worker_if_releasing();

  // Where an indication's payload reaches the event callback.
  enum class delivery {
    on_this_thread,  // real-time mode: on the client's callback thread
    through_worker,  // queued mode: in a task of the worker
  };
  // The steps both handlers share: trace section, jitter check, decode,
  // then delivery as `d` says. The lines are logged under the name of the
  // handler `caller`.
  void decode_and_deliver(unsigned int msg_id, void* buf, unsigned int len, uint64_t ts, delivery d,
                          const char* caller);

  // The link's state. Guarded by connection_mutex and changed only by
  // on_link_event(), which also keeps connection_failed in step: set by an
  // error report, cleared once an attempt has connected. An attempt runs
  // on the worker: it releases the client, then connects once.
  //
  //   open             error reported                   -> failed
  //   open, failed     attempt begins, a client open    -> draining
  //   draining         the sends on that client ended   -> releasing
  //   releasing        its release returned             -> reconnecting
  //   open, failed     attempt begins, no client        -> reconnecting
  //   waiting_to_retry attempt begins                   -> retrying
  //   attempt_queued   another attempt begins           -> retrying_attempt_queued
  //   attempt_queued   the queued attempt begins        -> waiting_to_retry
  //   waiting_to_retry service reported up, queued      -> attempt_queued
  //   retrying         service reported up, queued      -> retrying_attempt_queued
  //   reconnecting, retrying, retrying_attempt_queued
  //                    connected                        -> open
  //   reconnecting, retrying
  //                    attempt failed                   -> waiting_to_retry
  //   retrying_attempt_queued
  //                    attempt failed                   -> attempt_queued
  //
  // Other pairs leave the state as it is or do not occur: an error reported
  // during an attempt leaves it (the attempt it queues comes after), and an
  // attempt finds a client open only in open or failed, as a failed attempt
  // leaves none. `closing` stands
  // beside it: once set, no attempt is queued or begins on a timer or a
  // report, and a release under way may be left to the worker (see the
  // destructor).
  enum class link_state {
    open,                     // no error since the last connect
    failed,                   // an error was reported; its attempt is queued
    draining,                 // the worker has taken the client; sends on it end
    releasing,                // the worker is inside the client's release
    reconnecting,             // the worker connects after an error
    retrying,                 // the worker connects after a failed attempt
    retrying_attempt_queued,  // the same, with the next attempt queued
    waiting_to_retry,         // an attempt failed; the next waits for a report or the timer
    attempt_queued,           // an attempt queued by a report has not begun
  };
  enum class link_event {
    error_reported,
    attempt_began,
    attempt_began_with_client,
    queued_attempt_began,
    sends_ended,
    released,
    connected,
    attempt_failed,
    service_up_queued,
  };
  // connection_mutex held. Releases nothing and calls no callback.
  void on_link_event(link_event e);
  // A report of the service may queue an attempt now.
  bool may_queue_attempt() const {
    return link_state_ == link_state::waiting_to_retry || link_state_ == link_state::retrying;
  }
  // An attempt queued to try again may begin now.
  bool may_retry() const {
    return link_state_ == link_state::waiting_to_retry || link_state_ == link_state::attempt_queued;
  }

  // Recovery. An attempt disconnects and connects once. One queued by an
  // error report always runs and holds the wake lock from its queueing; one
  // queued to try again runs only while the connection is still failed:
  // queued by a report that the service is up, it holds the wake lock from
  // its queueing too; queued by the timer, it holds nothing while it waits
  // for the service and takes a hold once the service is listed.
  enum class attempt { on_error, on_service_up, on_timer };
  std::function<void()> recovery_task(attempt kind);
  // Whether the task that connects takes a wake-lock hold.
  enum class wake_hold {
    unchanged,         // the constructor's connect, or a task that holds one already
    take_once_listed,  // taken once the service has been found
  };
  // hix_connect(), taking a hold as `hold` says.
  void connect(wake_hold hold);
  // After a failed attempt, on the worker thread: keep a notifier and queue
  // a delayed attempt on the worker, so that the next attempt is queued when
  // the service is reported up, or at the latest kRetryWait after this one.
  void retry_later();
  // After a successful attempt, on the worker thread: stop trying again and
  // release the notifier.
  void stop_retrying();
  // Queues the next attempt unless one is queued already. connection_mutex
  // held.
  void queue_retry();
  // The kept notifier's callback: a report that the service is up queues
  // the next attempt.
  static void hix_retry_notify_cb(hix_client_struct* handle, hix_idl_service_object* service,
                                  hix_client_notify_event_type event, void* data);

  // Each callback is held shared with the calls under way, so that one that
  // destroys the connection or replaces itself is destroyed only after it
  // has returned. Null for none.
  template <typename Signature>
  using shared_callback = std::shared_ptr<const std::function<Signature>>;
  template <typename Signature>
  static shared_callback<Signature> share(std::function<Signature> cb) {
    return cb ? std::make_shared<const std::function<Signature>>(std::move(cb)) : nullptr;
  }

  // A call of the response callback on the sending thread; a destructor
  // that runs inside it finds it on that thread.
  class response_call;
  // The destructor's wait for the response callbacks under way on other
  // threads; those on its own thread (it runs inside them) are told that
  // the connection is gone.
  void wait_for_responses();

  // Replace error_cb and resp_cb; the replaced one is destroyed outside the
  // connection mutex, or after its call under way has returned.
  void set_error_cb(std::function<void(vum_error_type)> cb);
  void set_resp_cb(std::function<void(uint32_t)> cb);

  // The members without a trailing underscore are the transport's named
  // state; those it keeps beside them for its own bookkeeping end in one.
  //
  // Set at construction only.
  std::shared_ptr<callback_context> callback_ctx_;
  shared_callback<void(const uint8_t*, size_t)> event_cb;
  shared_callback<void(const uint8_t*, size_t, uint64_t)> event_ts_cb;
  bool use_ts_cb;
  // The open client; null while none is open. Set as a client is opened,
  // taken (null) as it is released. connection_mutex.
  hix_client_struct* hix_handle;
  // Cleared as each service wait begins, set by the service notification.
  // connection_mutex.
  bool service_ready;
  // Guards hix_handle, service_ready, calls_, error_cb, resp_cb, the link's
  // state and retry_notifier_.
  std::mutex connection_mutex;
  // The waits under connection_mutex each have a condition of their own, for
  // the one waiter each has: service_cv, link_cv_ and the two of calls_.
  //
  // The service wait sleeps on it; signalled by the service notification.
  std::condition_variable service_cv;
  // The sends using hix_handle right now, which a release of the client
  // waits for, and the response callbacks running now, which the destructor
  // waits for.
  vum_hix_call_count calls_;
  hix_os_params os_params;
  std::atomic<bool> connection_failed;
  std::atomic<bool> closing;
  shared_callback<void(vum_error_type)> error_cb;
  shared_callback<void(uint32_t)> resp_cb;
  uint64_t last_ind_ts;
  bool rt_sched_pending;
  bool rt_enabled;
  uint32_t atrace_delay_checktime_ms;
  // See link_state; connection_mutex.
  link_state link_state_;
  // Signalled at each change of link_state_: the destructor waits for
  // draining to end.
  std::condition_variable link_cv_;
  // Kept from the first failed attempt until one succeeds; null otherwise.
  // connection_mutex; never released under it (the release waits for its
  // callback, which takes it): moved out under the mutex and released once
  // it is given back. The destructor releases it before the worker.
  hix_handle_owner retry_notifier_;
  worker task_worker;
};
