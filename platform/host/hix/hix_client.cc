// HIX client library stand-in: the seven client calls, on the service
// attached to the stand-in (hix_host.h).
//
// Every handle owns one callback thread that runs its callbacks one at a
// time in the order they were posted. A send encodes the request record,
// hands it to the service and waits for the encoded reply up to its
// time-out.

#include "hix/hix_client.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "hix_host.h"
#include "record_encoder.h"
#include "registry.h"

using hix_standin::registry;
using hix_standin::the_registry;

namespace {

// A request on its way to the service and back.
struct pending {
  std::mutex m;  // guards the fields below
  std::condition_variable cv;
  // Stays true once set, so a wait that begins after the answer has come returns at once.
  bool answered = false;
  int rc = HIX_NO_ERR;
  std::string resp_wire;
};

}  // namespace

extern "C" {

int hix_client_notifier_init(hix_idl_service_object* service, hix_os_params* os_params,
                             hix_client_struct** notifier) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  // A nonzero forced result wins over the argument checks and leaves the caller's arguments
  // untouched.
  if (int rc = r.forced_result(hix_host::call::notifier_init)) {
    return rc;
  }
  if (service == nullptr || notifier == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  if (os_params != nullptr) {
    os_params->flags = 0;
  }
  *notifier = r.new_handle(hix_client_struct::kind::notifier, service, "hix_notifier");
  ++r.counters.notifiers_open;
  return HIX_NO_ERR;
}

int hix_client_register_notify_cb(hix_client_struct* notifier, hix_client_notify_cb cb,
                                  void* data) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  if (int rc = r.forced_result(hix_host::call::register_notify_cb)) {
    return rc;
  }
  if (!r.usable(notifier) || notifier->k != hix_client_struct::kind::notifier || cb == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  notifier->notify_cb = cb;
  notifier->notify_data = data;
  // A service that is already up is announced here, so a notifier registered late still hears of
  // it.
  if (r.service_up) {
    r.post_notify(notifier, HIX_CLIENT_SERVICE_COUNT_INC);
  }
  return HIX_NO_ERR;
}

// On input *num_entries is the room in entries, on output the number filled, while *num_services
// gets the full count. With 3 instances and room for 2, they end as 2 and 3. A service that is
// down is no error: both become 0.
int hix_client_get_service_list(hix_idl_service_object* service, hix_service_info* entries,
                                unsigned int* num_entries, unsigned int* num_services) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  if (int rc = r.forced_result(hix_host::call::get_service_list)) {
    return rc;
  }
  // A null entries is accepted with zero room, which lets a caller ask for the count alone.
  if (service == nullptr || num_entries == nullptr || num_services == nullptr ||
      (entries == nullptr && *num_entries > 0)) {
    return HIX_INTERNAL_ERR;
  }
  uint32_t service_id = 0;
  if (hix_idl_get_service_id(service, &service_id) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  const unsigned int available = r.service_up ? r.instances : 0;
  const unsigned int filled = std::min(available, *num_entries);
  for (unsigned int i = 0; i < filled; ++i) {
    entries[i].service_id = service_id;
    entries[i].instance_id = i;
    entries[i].address = 0x1000u + i;
  }
  *num_entries = filled;
  *num_services = available;
  return HIX_NO_ERR;
}

int hix_client_init(hix_service_info* info, hix_idl_service_object* service,
                    hix_client_ind_cb ind_cb, void* ind_cb_data, hix_os_params* os_params,
                    hix_client_struct** client) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  if (int rc = r.forced_result(hix_host::call::init)) {
    return rc;
  }
  if (info == nullptr || service == nullptr || client == nullptr || ind_cb == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  // Valid instance ids run from 0 to instances - 1, the same numbers that
  // hix_client_get_service_list hands out.
  if (r.service == nullptr || !r.service_up || info->instance_id >= r.instances) {
    return HIX_SERVICE_ERR;
  }
  const uint64_t id = r.service->open(service, info->instance_id);
  // An id of 0 counts as a refusal. One already in use is refused too, since storing it would
  // replace another client's entry in clients_by_id.
  if (id == 0 || r.client(id) != nullptr) {
    return HIX_SERVICE_ERR;
  }
  hix_client_struct* h =
      r.new_handle(hix_client_struct::kind::client, service, "hix_cb_" + std::to_string(id));
  // The handle is filled in and entered in the map under one hold of the registry lock, so no
  // other holder of the lock finds it half set.
  h->id = id;
  h->ind_cb = ind_cb;
  h->ind_data = ind_cb_data;
  r.clients_by_id[id] = h;
  if (os_params != nullptr) {
    os_params->flags = 1;
  }
  *client = h;
  return HIX_NO_ERR;
}

int hix_client_register_error_cb(hix_client_struct* client, hix_client_error_cb cb, void* data) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  if (int rc = r.forced_result(hix_host::call::register_error_cb)) {
    return rc;
  }
  if (!r.usable(client) || client->k != hix_client_struct::kind::client) {
    return HIX_INTERNAL_ERR;
  }
  client->error_cb = cb;
  client->error_data = data;
  return HIX_NO_ERR;
}

int hix_client_send_msg_sync(hix_client_struct* client, unsigned int msg_id, void* req,
                             unsigned int req_len, void* resp, unsigned int resp_len,
                             unsigned int timeout_msecs) {
  // Taken before the locks and the encoding, so the time they use counts against the caller's
  // time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_msecs);
  registry& r = the_registry();
  hix_host::request sent;
  {
    std::lock_guard<std::mutex> lk(r.m);
    if (int rc = r.forced_result(hix_host::call::send_msg_sync)) {
      return rc;
    }
    // The id must fit 16 bits, because the cast below would otherwise turn 0x10020 into 0x0020, a
    // different message.
    if (!r.usable(client) || client->k != hix_client_struct::kind::client || msg_id > 0xFFFFu ||
        resp == nullptr) {
      return HIX_INTERNAL_ERR;
    }
    if (client->broken || !r.service_up || r.service == nullptr) {
      return HIX_SERVICE_ERR;
    }
    // Copied under the lock, so the rest of the call no longer needs the handle.
    sent.client_id = client->id;
    sent.service = client->service;
  }
  const auto id = static_cast<uint16_t>(msg_id);
  sent.msg_id = msg_id;
  if (hix_standin::encode_record(sent.service, HIX_IDL_REQUEST, id, req, req_len, &sent.wire) !=
      HIX_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  // Shared with the reply callback: an answer that comes after the time-out still writes to live
  // memory, not to a stack frame that is gone.
  auto p = std::make_shared<pending>();
  hix_host::answer reply = [p](int rc, std::string wire) {
    std::lock_guard<std::mutex> plk(p->m);
    // The first answer counts and later ones are ignored, so the waiter can read the fields
    // without seeing them change.
    if (p->answered) {
      return;
    }
    p->rc = rc;
    p->resp_wire = std::move(wire);
    p->answered = true;
    p->cv.notify_all();
  };
  {
    std::lock_guard<std::mutex> lk(r.m);
    // The lock was dropped for the encoding, so the service may have been detached since the first
    // check.
    if (r.service == nullptr) {
      return HIX_SERVICE_ERR;
    }
    // The reply takes only the pending request's own mutex, not the registry's, so the service may
    // answer from inside receive().
    r.service->receive(sent, std::move(reply));
  }
  std::unique_lock<std::mutex> plk(p->m);
  if (!p->cv.wait_until(plk, deadline, [&] { return p->answered; })) {
    return HIX_TIMEOUT_ERR;
  }
  // An error that comes with reply bytes goes on to be decoded, and its code is returned at the
  // end along with the filled record.
  if (p->rc != HIX_NO_ERR && p->resp_wire.empty()) {
    return p->rc;  // the service failed without a reply to decode
  }
  std::memset(resp, 0, resp_len);
  if (hix_idl_message_decode(sent.service, HIX_IDL_RESPONSE, id, p->resp_wire.data(),
                             static_cast<uint32_t>(p->resp_wire.size()), resp,
                             resp_len) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  return p->rc;
}

int hix_client_release(hix_client_struct* handle) {
  registry& r = the_registry();
  std::shared_ptr<hix_standin::dispatcher> d;
  int rc = HIX_NO_ERR;
  {
    // Not a lock_guard, because the wait below is handed the lock itself.
    std::unique_lock<std::mutex> lk(r.m);
    if (!r.usable(handle)) {
      return HIX_INTERNAL_ERR;
    }
    // Unlike in the other calls, a forced result does not end this one: the handle is released all
    // the same and the code is returned last.
    rc = r.forced_result(hix_host::call::release);
    d = r.unlink(handle);
    // Its callbacks on other threads stop too.
    r.wait_for_apart_reports(lk, handle);
  }
  // Done without the registry lock, since stop() waits for a running callback, and one that calls
  // back into this library needs that lock to finish. The shared pointer keeps the dispatcher
  // alive until then.
  d->stop();
  return rc;
}

}  // extern "C"
