// The HIX client library stand-in's side towards the service behind it, and
// its test controls. The stand-in implements the seven client calls; a
// service (the simulated sensor processor, for tests and examples) attaches
// itself and announces its presence, answers requests and sends indications.
// Without an attached service the stand-in behaves as a library whose
// service never comes up.
//
// Lock order: the stand-in calls the service's hooks with its own lock held;
// a service must not hold a lock of its own while it calls the functions
// below.
#pragma once

#include <hix/hix_client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hix_idl_codec.h"

namespace hix_host {

// The client calls whose result a test can force.
enum class call {
  notifier_init,
  register_notify_cb,
  get_service_list,
  init,
  register_error_cb,
  send_msg_sync,
  release,
};

// A request as a client sent it.
struct request {
  uint64_t client_id = 0;  // the sending client
  unsigned int msg_id = 0;
  std::string wire;                                 // the encoded request record
  const hix_idl_service_object* service = nullptr;  // what the client opened with
};

// Answers a request once, from any thread: the encoded response and what
// the client's send returns once it has decoded it. An answer after the
// send's time-out is dropped.
using answer = std::function<void(int rc, std::string wire)>;

class service {
 public:
  virtual ~service() = default;
  // A client opens on instance `instance` with the service object
  // `service`: the id the service gives it (the client_id of its requests
  // and indications), or 0 to refuse the open.
  virtual uint64_t open(const hix_idl_service_object* service, unsigned int instance) = 0;
  // The client `client_id` was released.
  virtual void closed(uint64_t client_id) = 0;
  // A request to answer now or later, or never (the send times out).
  virtual void receive(const request& req, answer reply) = 0;
  // The stand-in was reset: every handle is released; back to the start.
  virtual void reset() = 0;
};

// Attaches `s` (never destroyed while attached) in place of any other;
// nullptr detaches. The service before it goes down (notifiers are told);
// a newly attached service is down until it announces itself; attaching
// the attached one again changes nothing. Handles stay
// open: a client opened on a detached service keeps its callbacks but its
// sends fail with HIX_SERVICE_ERR.
void attach(service* s);

// The service's presence: while up, `instances` instances are listed and
// can be opened. A change of `up` notifies every registered notifier.
void set_presence(bool up, unsigned int instances);

// An indication to a client, delivered on its callback thread after
// everything delivered to it before: 0 when queued, HIX_INTERNAL_ERR for an
// unknown, released or broken client.
int deliver(uint64_t client_id, unsigned int msg_id, std::string body);

// Reports `error` to the client's error callback; a non-zero error breaks
// the client's connection: its later sends fail with HIX_SERVICE_ERR and
// nothing more is delivered to it. `reports` reports are made in one run of
// the client's callback thread, so that no release of the client comes
// between them. False for an unknown or released client.
bool deliver_error(uint64_t client_id, int error, unsigned int reports = 1);

// Waits until everything delivered to the client so far has run and its
// callback has returned; false after `timeout` or for an unknown client.
bool flush(uint64_t client_id, std::chrono::milliseconds timeout);

// Reports `error` to the client's error callback at once, on a thread of its
// own: beside whatever the client's callback thread is running, as a
// library that reports errors on another thread does (a batch being
// delivered, for one). A non-zero error breaks the client as deliver_error
// does. A release of the client waits for the report to return, as it waits
// for the callback thread. False for an unknown or released client.
bool deliver_error_apart(uint64_t client_id, int error);

// Waits until a release of the client has begun (the release may still be
// waiting for a running callback); false after `timeout`. Forgotten at reset.
bool wait_for_release(uint64_t client_id, std::chrono::milliseconds timeout);

// ---- Test controls ----

// Forces `c` to return `code` from now on (0: behave normally again). A
// forced release still releases the handle.
void set_call_result(call c, int code);

// Releases every open handle, forgets forced results and counters, then
// resets the attached service.
void reset();

struct counters {
  uint64_t released_handle_uses = 0;  // calls made with a handle already released
  uint64_t notifiers_open = 0;        // notifiers not yet released
};
counters get_counters();

// What a client registered: its handle, and the indication and error
// callbacks with the data the stand-in passes to each. A caller that calls
// them itself calls the client as the stand-in's callback thread does.
struct client_callbacks {
  hix_client_struct* handle = nullptr;
  hix_client_ind_cb ind_cb = nullptr;
  void* ind_data = nullptr;
  hix_client_error_cb error_cb = nullptr;  // null until registered
  void* error_data = nullptr;
};
// Empty for an unknown or released client.
std::optional<client_callbacks> callbacks_of(uint64_t client_id);

}  // namespace hix_host
