#include "registry.h"

#include <utility>

namespace hix_standin {

// Looks the pointer up before reading through it, so a foreign pointer is refused without being
// dereferenced.
bool registry::usable(hix_client_struct* h) {
  if (h == nullptr || known.count(h) == 0) {
    return false;
  }
  if (h->released) {
    ++counters.released_handle_uses;
    return false;
  }
  return true;
}

hix_client_struct* registry::new_handle(hix_client_struct::kind k, hix_idl_service_object* svc,
                                        const std::string& thread_name) {
  auto h = std::make_unique<hix_client_struct>();
  h->k = k;
  h->service = svc;
  h->disp = dispatcher::start(thread_name);
  hix_client_struct* raw = h.get();
  handles.push_back(std::move(h));
  known.insert(raw);
  live.push_back(raw);
  return raw;
}

std::shared_ptr<dispatcher> registry::unlink(hix_client_struct* h) {
  h->released = true;
  for (auto it = live.begin(); it != live.end(); ++it) {
    if (*it == h) {
      live.erase(it);
      break;
    }
  }
  if (h->k == hix_client_struct::kind::client) {
    clients_by_id.erase(h->id);
    released_clients.insert(h->id);
    changed.notify_all();
    if (service != nullptr) {
      service->closed(h->id);
    }
  } else if (counters.notifiers_open > 0) {
    --counters.notifiers_open;
  }
  return std::move(h->disp);
}

// Copies the callback and its data now, so the posted task reads no guarded field when it runs.
void registry::post_notify(hix_client_struct* h, hix_client_notify_event_type ev) {
  hix_client_notify_cb cb = h->notify_cb;
  void* data = h->notify_data;
  hix_idl_service_object* svc = h->service;
  h->disp->post([h, cb, data, svc, ev] { cb(h, svc, ev, data); });
}

hix_client_struct* registry::client(uint64_t client_id) const {
  auto it = clients_by_id.find(client_id);
  return it == clients_by_id.end() ? nullptr : it->second;
}

void registry::wait_for_apart_reports(std::unique_lock<std::mutex>& lk, hix_client_struct* h) {
  if (apart_report_handle() == h) {
    return;  // released from its own report: the report cannot wait for itself
  }
  changed.wait(lk, [h] { return h->apart_reports == 0; });
}

hix_client_struct*& apart_report_handle() {
  thread_local hix_client_struct* h = nullptr;
  return h;
}

registry& the_registry() {
  static registry* r = new registry;
  return *r;
}

}  // namespace hix_standin
