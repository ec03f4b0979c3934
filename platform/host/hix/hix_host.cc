// The stand-in's side towards its service, and its test controls.
#include "hix_host.h"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "registry.h"

using hix_standin::registry;
using hix_standin::the_registry;

namespace {

// Sets the presence; a change notifies every notifier with a callback.
void change_presence(registry& r, bool up, unsigned int instances) {
  // Only going up or down counts as a change. Moving from 1 to 2 instances while up is stored
  // without telling the notifiers.
  const bool changed = r.service_up != up;
  r.service_up = up;
  r.instances = instances;
  if (!changed) {
    return;
  }
  for (hix_client_struct* h : r.live) {
    if (h->k == hix_client_struct::kind::notifier && h->notify_cb != nullptr) {
      r.post_notify(h, up ? HIX_CLIENT_SERVICE_COUNT_INC : HIX_CLIENT_SERVICE_COUNT_DEC);
    }
  }
}

// The live client `client_id`, broken by a non-zero `error`; null for an
// unknown or released client. Registry mutex held.
hix_client_struct* client_with_error(registry& r, uint64_t client_id, int error) {
  hix_client_struct* h = r.client(client_id);
  if (h != nullptr && error != 0) {
    h->broken = true;
  }
  return h;
}

}  // namespace

namespace hix_host {

void attach(service* s) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  if (r.service == s) {
    return;
  }
  // Notifiers see the old service go down before the new one takes its place. Presence then stays
  // down until set_presence() raises it; attaching the same service again leaves it as it was.
  change_presence(r, false, 0);
  r.service = s;
}

void set_presence(bool up, unsigned int instances) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  change_presence(r, up, instances);
}

int deliver(uint64_t client_id, unsigned int msg_id, std::string body) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  hix_client_struct* h = r.client(client_id);
  if (h == nullptr || h->broken) {
    return HIX_INTERNAL_ERR;
  }
  hix_client_ind_cb cb = h->ind_cb;
  void* data = h->ind_data;
  // The job owns the body, so the pointer given to the callback is good only until it returns. An
  // empty body is passed as null with length 0.
  bool ok = h->disp->post([h, cb, data, msg_id, body = std::move(body)]() mutable {
    cb(h, msg_id, body.empty() ? nullptr : &body[0], static_cast<unsigned int>(body.size()), data);
  });
  return ok ? HIX_NO_ERR : HIX_INTERNAL_ERR;
}

bool deliver_error(uint64_t client_id, int error, unsigned int reports) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  hix_client_struct* h = client_with_error(r, client_id, error);
  if (h == nullptr) {
    return false;
  }
  if (h->error_cb != nullptr) {
    hix_client_error_cb cb = h->error_cb;
    void* data = h->error_data;
    h->disp->post([h, cb, data, error, reports] {
      for (unsigned int i = 0; i < reports; ++i) {
        cb(h, error, data);
      }
    });
  }
  return true;
}

bool deliver_error_apart(uint64_t client_id, int error) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  hix_client_struct* h = client_with_error(r, client_id, error);
  if (h == nullptr) {
    return false;
  }
  if (h->error_cb == nullptr) {
    return true;
  }
  hix_client_error_cb cb = h->error_cb;
  void* data = h->error_data;
  ++h->apart_reports;
  // Ended by the release that waits for it, or on its own; the registry
  // outlives it.
  std::thread([&r, h, cb, data, error] {
    hix_standin::apart_report_handle() = h;
    cb(h, error, data);
    hix_standin::apart_report_handle() = nullptr;
    std::lock_guard<std::mutex> done(r.m);
    --h->apart_reports;
    r.changed.notify_all();
  }).detach();
  return true;
}

bool wait_for_release(uint64_t client_id, std::chrono::milliseconds timeout) {
  registry& r = the_registry();
  std::unique_lock<std::mutex> lk(r.m);
  return r.changed.wait_for(lk, timeout, [&] { return r.released_clients.count(client_id) != 0; });
}

bool flush(uint64_t client_id, std::chrono::milliseconds timeout) {
  std::shared_ptr<hix_standin::dispatcher> d;
  {
    registry& r = the_registry();
    std::lock_guard<std::mutex> lk(r.m);
    hix_client_struct* h = r.client(client_id);
    if (h == nullptr) {
      return false;
    }
    // Holding a reference keeps the dispatcher alive if the handle is released during the wait.
    // The wait itself is done without the registry mutex, which the callbacks being waited for may
    // need.
    d = h->disp;
  }
  return d->flush(timeout);
}

void set_call_result(call c, int code) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  r.forced[static_cast<size_t>(c)] = code;
}

void reset() {
  registry& r = the_registry();
  std::vector<std::shared_ptr<hix_standin::dispatcher>> stopped;
  service* s = nullptr;
  {
    std::unique_lock<std::mutex> lk(r.m);
    const std::vector<hix_client_struct*> live = r.live;
    for (hix_client_struct* h : live) {
      stopped.push_back(r.unlink(h));
      r.wait_for_apart_reports(lk, h);
    }
    r.forced.fill(0);
    r.counters = counters{};
    r.released_clients.clear();
    s = r.service;
  }
  for (auto& d : stopped) {
    d->stop();
  }
  if (s != nullptr) {
    s->reset();
  }
}

counters get_counters() {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  return r.counters;
}

std::optional<client_callbacks> callbacks_of(uint64_t client_id) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> lk(r.m);
  hix_client_struct* h = r.client(client_id);
  if (h == nullptr) {
    return std::nullopt;
  }
  return client_callbacks{h, h->ind_cb, h->ind_data, h->error_cb, h->error_data};
}

}  // namespace hix_host
