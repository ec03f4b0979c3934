// HIX client library stand-in: the seven client calls on top of a simulated
// sensor client service that lives in this process (controls: hix_sim.h).
//
// Every handle owns one callback thread that runs its callbacks one at a
// time in the order they were posted. Requests go to one service thread,
// which runs the test's handler; the sender waits for the encoded reply up
// to its time-out. Handles are never freed, so a call made with a released
// handle is detected and counted instead of touching freed memory.

#include "hix/hix_client.h"

#include <pthread.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hix_sim.h"
#include "sns_client_api_v01.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Runs posted callbacks on its own thread, one at a time, in order.
class dispatcher {
 public:
  explicit dispatcher(std::string name) : name_(std::move(name)) {}

  static std::shared_ptr<dispatcher> start(std::string name) {
    auto d = std::make_shared<dispatcher>(std::move(name));
    d->thread_ = std::thread([d] { d->loop(); });
    return d;
  }

  bool post(std::function<void()> f) {
    std::lock_guard<std::mutex> lk(m_);
    if (stopping_) {
      return false;
    }
    q_.push_back(std::move(f));
    ++posted_;
    cv_.notify_all();
    return true;
  }

  // Drops what is queued and waits for a running callback to return. From
  // the dispatcher's own thread it cannot wait: the thread is detached and
  // ends when the running callback returns.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> lk(m_);
      stopping_ = true;
      dropped.swap(q_);
      cv_.notify_all();
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else if (thread_.joinable()) {
      thread_.join();
    }
  }

  // Waits until everything posted so far has run.
  bool flush(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_);
    const uint64_t target = posted_;
    return cv_.wait_for(lk, timeout, [&] { return done_ >= target || stopping_; });
  }

 private:
  void loop() {
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      cv_.wait(lk, [&] { return stopping_ || !q_.empty(); });
      if (stopping_) {
        return;
      }
      std::function<void()> f = std::move(q_.front());
      q_.pop_front();
      lk.unlock();
      f();
      f = nullptr;
      lk.lock();
      ++done_;
      cv_.notify_all();
    }
  }

  const std::string name_;
  std::mutex m_;  // guards q_, stopping_, posted_, done_
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stopping_ = false;
  uint64_t posted_ = 0;
  uint64_t done_ = 0;
  std::thread thread_;
};

// A request on its way to the service and back.
struct pending {
  hix_sim::request req;
  hix_idl_service_object* service = nullptr;
  std::mutex m;  // guards the fields below
  std::condition_variable cv;
  bool answered = false;
  int rc = HIX_NO_ERR;
  std::string resp_wire;
};

}  // namespace

struct hix_client_struct {
  enum class kind { notifier, client };
  kind k = kind::client;
  uint64_t id = 0;  // the client id the service gave it; 0 for a notifier
  uint32_t instance_id = 0;
  hix_idl_service_object* service = nullptr;
  std::shared_ptr<dispatcher> disp;
  // The fields below are guarded by the state mutex.
  bool released = false;
  bool broken = false;
  hix_client_notify_cb notify_cb = nullptr;
  void* notify_data = nullptr;
  hix_client_ind_cb ind_cb = nullptr;
  void* ind_data = nullptr;
  hix_client_error_cb error_cb = nullptr;
  void* error_data = nullptr;
};

namespace {

constexpr size_t call_count = 7;

struct sim_state {
  std::mutex m;                // guards everything below and the guarded fields of every handle
  std::condition_variable cv;  // handles opened or released, requests queued, timers
  bool service_up = true;
  unsigned int instances = 1;
  std::array<int, call_count> forced{};
  hix_sim::request_handler handler = hix_sim::default_handler;
  std::unordered_set<hix_client_struct*> known;                    // every handle ever made
  std::vector<std::unique_ptr<hix_client_struct>> handles;         // owns them; never shrinks
  std::vector<hix_client_struct*> live;                            // not released, oldest first
  std::unordered_map<uint64_t, hix_client_struct*> clients_by_id;  // live clients
  uint64_t next_client_id = 1;
  hix_sim::stats st;
  std::deque<std::shared_ptr<pending>> requests;
  bool service_thread_started = false;
  uint64_t generation = 0;  // bumped by reset, cancels pending timers
  std::vector<std::thread> timers;
};

// Never destroyed: threads of the stand-in may outlive static destruction.
sim_state& state() {
  static sim_state* s = new sim_state;
  return *s;
}

int forced_result(sim_state& s, hix_sim::call c) { return s.forced[static_cast<size_t>(c)]; }

// A handle that this library made and has not released; counts the use of
// a released one.
bool usable(sim_state& s, hix_client_struct* h) {
  if (h == nullptr || s.known.count(h) == 0) {
    return false;
  }
  if (h->released) {
    ++s.st.released_handle_uses;
    return false;
  }
  return true;
}

void post_notify(hix_client_struct* h, hix_client_notify_event_type ev) {
  hix_client_notify_cb cb = h->notify_cb;
  void* data = h->notify_data;
  hix_idl_service_object* service = h->service;
  h->disp->post([h, cb, data, service, ev] { cb(h, service, ev, data); });
}

hix_client_struct* new_handle(sim_state& s, hix_client_struct::kind k, hix_idl_service_object* svc,
                              const std::string& thread_name) {
  auto h = std::make_unique<hix_client_struct>();
  h->k = k;
  h->service = svc;
  h->disp = dispatcher::start(thread_name);
  hix_client_struct* raw = h.get();
  s.handles.push_back(std::move(h));
  s.known.insert(raw);
  s.live.push_back(raw);
  return raw;
}

// Encodes `record` as message (kind, id) of `svc`.
int encode(const hix_idl_service_object* svc, uint32_t kind, uint16_t id, const void* record,
           uint32_t record_len, std::string* wire) {
  uint32_t max_len = 0;
  if (hix_idl_get_max_message_len(svc, kind, id, &max_len) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  std::vector<uint8_t> out(max_len + 1u);
  uint32_t written = 0;
  if (hix_idl_message_encode(svc, kind, id, record, record_len, out.data(), max_len, &written) !=
      HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  wire->assign(reinterpret_cast<const char*>(out.data()), written);
  return HIX_NO_ERR;
}

// The service's reply to one request, encoded as the response of its id.
int encode_reply(const pending& p, const hix_sim::response& r, std::string* wire) {
  if (p.req.msg_id == SNS_CLIENT_MSG_ID_RESP_V01) {
    SNS_CLIENT_RESP_V01 rec{};
    rec.resp.result = r.result;
    rec.resp.error = r.error;
    rec.client_id_valid = r.client_id.has_value();
    rec.client_id = r.client_id.value_or(0);
    rec.result_valid = r.result_value.has_value();
    rec.result = r.result_value.value_or(0);
    return encode(p.service, HIX_IDL_RESPONSE, SNS_CLIENT_MSG_ID_RESP_V01, &rec, sizeof rec, wire);
  }
  auto rec = std::make_unique<COMMON_QUERY_RESP_V01>();
  std::memset(rec.get(), 0, sizeof *rec);
  rec->resp.result = r.result;
  rec->resp.error = r.error;
  return encode(p.service, HIX_IDL_RESPONSE, static_cast<uint16_t>(p.req.msg_id), rec.get(),
                sizeof *rec, wire);
}

void service_loop() {
  sim_state& s = state();
  std::unique_lock<std::mutex> lk(s.m);
  for (;;) {
    s.cv.wait(lk, [&] { return !s.requests.empty(); });
    std::shared_ptr<pending> p = s.requests.front();
    s.requests.pop_front();
    hix_sim::request_handler handler = s.handler;
    ++s.st.requests;
    lk.unlock();

    hix_sim::response r;
    try {
      r = handler ? handler(p->req) : hix_sim::default_handler(p->req);
    } catch (...) {
      r = hix_sim::response{};
      r.rc = HIX_INTERNAL_ERR;
    }
    if (r.reply) {
      std::string wire;
      int rc = encode_reply(*p, r, &wire);
      std::lock_guard<std::mutex> plk(p->m);
      p->resp_wire = std::move(wire);
      p->rc = rc != HIX_NO_ERR ? rc : r.rc;
      p->answered = true;
      p->cv.notify_all();
    }
    handler = nullptr;
    lk.lock();
  }
}

// Applies a change of presence: notifies every registered notifier.
void apply_availability(sim_state& s, bool up) {
  bool changed = s.service_up != up;
  s.service_up = up;
  if (!changed) {
    return;
  }
  for (hix_client_struct* h : s.live) {
    if (h->k == hix_client_struct::kind::notifier && h->notify_cb != nullptr) {
      post_notify(h, up ? HIX_CLIENT_SERVICE_COUNT_INC : HIX_CLIENT_SERVICE_COUNT_DEC);
    }
  }
}

int push_body(uint64_t client_id, unsigned int msg_id, std::string body) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.clients_by_id.find(client_id);
  if (it == s.clients_by_id.end() || it->second->broken) {
    return HIX_INTERNAL_ERR;
  }
  hix_client_struct* h = it->second;
  hix_client_ind_cb cb = h->ind_cb;
  void* data = h->ind_data;
  bool ok = h->disp->post([h, cb, data, msg_id, body = std::move(body)]() mutable {
    cb(h, msg_id, body.empty() ? nullptr : &body[0], static_cast<unsigned int>(body.size()), data);
  });
  return ok ? HIX_NO_ERR : HIX_INTERNAL_ERR;
}

template <typename Record>
int push_payload(uint64_t client_id, uint16_t msg_id, const std::string& payload) {
  hix_idl_service_object* svc = nullptr;
  {
    sim_state& s = state();
    std::lock_guard<std::mutex> lk(s.m);
    auto it = s.clients_by_id.find(client_id);
    if (it == s.clients_by_id.end()) {
      return HIX_INTERNAL_ERR;
    }
    svc = it->second->service;
  }
  auto rec = std::make_unique<Record>();
  std::memset(rec.get(), 0, sizeof *rec);
  if (payload.size() > sizeof rec->payload) {
    return HIX_INTERNAL_ERR;
  }
  rec->client_id = client_id;
  rec->payload_len = static_cast<uint32_t>(payload.size());
  std::memcpy(rec->payload, payload.data(), payload.size());
  std::string wire;
  if (encode(svc, HIX_IDL_INDICATION, msg_id, rec.get(), sizeof *rec, &wire) != HIX_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  return push_body(client_id, msg_id, std::move(wire));
}

// Marks `h` released and takes it out of the lookups; the caller stops its
// dispatcher outside the state mutex.
std::shared_ptr<dispatcher> unlink_handle(sim_state& s, hix_client_struct* h) {
  h->released = true;
  for (auto it = s.live.begin(); it != s.live.end(); ++it) {
    if (*it == h) {
      s.live.erase(it);
      break;
    }
  }
  if (h->k == hix_client_struct::kind::client) {
    s.clients_by_id.erase(h->id);
  } else if (s.st.notifiers_open > 0) {
    --s.st.notifiers_open;
  }
  s.cv.notify_all();
  return std::move(h->disp);
}

}  // namespace

extern "C" {

int hix_client_notifier_init(hix_idl_service_object* service, hix_os_params* os_params,
                             hix_client_struct** notifier) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (int rc = forced_result(s, hix_sim::call::notifier_init)) {
    return rc;
  }
  if (service == nullptr || notifier == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  if (os_params != nullptr) {
    os_params->flags = 0;
  }
  *notifier = new_handle(s, hix_client_struct::kind::notifier, service, "hix_notifier");
  ++s.st.notifiers_open;
  return HIX_NO_ERR;
}

int hix_client_register_notify_cb(hix_client_struct* notifier, hix_client_notify_cb cb,
                                  void* data) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (int rc = forced_result(s, hix_sim::call::register_notify_cb)) {
    return rc;
  }
  if (!usable(s, notifier) || notifier->k != hix_client_struct::kind::notifier || cb == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  notifier->notify_cb = cb;
  notifier->notify_data = data;
  if (s.service_up) {
    post_notify(notifier, HIX_CLIENT_SERVICE_COUNT_INC);
  }
  return HIX_NO_ERR;
}

int hix_client_get_service_list(hix_idl_service_object* service, hix_service_info* entries,
                                unsigned int* num_entries, unsigned int* num_services) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (int rc = forced_result(s, hix_sim::call::get_service_list)) {
    return rc;
  }
  if (service == nullptr || num_entries == nullptr || num_services == nullptr ||
      (entries == nullptr && *num_entries > 0)) {
    return HIX_INTERNAL_ERR;
  }
  uint32_t service_id = 0;
  if (hix_idl_get_service_id(service, &service_id) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  const unsigned int available = s.service_up ? s.instances : 0;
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
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (int rc = forced_result(s, hix_sim::call::init)) {
    return rc;
  }
  if (info == nullptr || service == nullptr || client == nullptr || ind_cb == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  if (!s.service_up || info->instance_id >= s.instances) {
    return HIX_SERVICE_ERR;
  }
  const uint64_t id = s.next_client_id++;
  hix_client_struct* h =
      new_handle(s, hix_client_struct::kind::client, service, "hix_cb_" + std::to_string(id));
  h->id = id;
  h->instance_id = info->instance_id;
  h->ind_cb = ind_cb;
  h->ind_data = ind_cb_data;
  s.clients_by_id[id] = h;
  ++s.st.clients_opened;
  if (os_params != nullptr) {
    os_params->flags = 1;
  }
  *client = h;
  s.cv.notify_all();
  return HIX_NO_ERR;
}

int hix_client_register_error_cb(hix_client_struct* client, hix_client_error_cb cb, void* data) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (int rc = forced_result(s, hix_sim::call::register_error_cb)) {
    return rc;
  }
  if (!usable(s, client) || client->k != hix_client_struct::kind::client) {
    return HIX_INTERNAL_ERR;
  }
  client->error_cb = cb;
  client->error_data = data;
  return HIX_NO_ERR;
}

int hix_client_send_msg_sync(hix_client_struct* client, unsigned int msg_id, void* req,
                             unsigned int req_len, void* resp, unsigned int resp_len,
                             unsigned int timeout_msecs) {
  const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_msecs);
  sim_state& s = state();
  auto p = std::make_shared<pending>();
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (int rc = forced_result(s, hix_sim::call::send_msg_sync)) {
      return rc;
    }
    if (!usable(s, client) || client->k != hix_client_struct::kind::client || msg_id > 0xFFFFu ||
        resp == nullptr) {
      return HIX_INTERNAL_ERR;
    }
    if (client->broken || !s.service_up) {
      return HIX_SERVICE_ERR;
    }
    p->service = client->service;
    p->req.client_id = client->id;
  }
  const auto id = static_cast<uint16_t>(msg_id);
  p->req.msg_id = msg_id;
  if (encode(p->service, HIX_IDL_REQUEST, id, req, req_len, &p->req.wire) != HIX_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  if (msg_id == SNS_CLIENT_MSG_ID_REQ_V01) {
    auto rec = std::make_unique<SNS_CLIENT_REQ_V01>();
    std::memset(rec.get(), 0, sizeof *rec);
    if (hix_idl_message_decode(p->service, HIX_IDL_REQUEST, id, p->req.wire.data(),
                               static_cast<uint32_t>(p->req.wire.size()), rec.get(),
                               sizeof *rec) != HIX_IDL_NO_ERR) {
      return HIX_INTERNAL_ERR;
    }
    p->req.payload.assign(reinterpret_cast<const char*>(rec->payload), rec->payload_len);
    p->req.use_jumbo_report_valid = rec->use_jumbo_report_valid != 0;
    p->req.use_jumbo_report = rec->use_jumbo_report;
  }
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.service_thread_started) {
      s.service_thread_started = true;
      std::thread(service_loop).detach();
    }
    s.requests.push_back(p);
    s.cv.notify_all();
  }
  std::unique_lock<std::mutex> plk(p->m);
  if (!p->cv.wait_until(plk, deadline, [&] { return p->answered; })) {
    return HIX_TIMEOUT_ERR;
  }
  std::memset(resp, 0, resp_len);
  if (hix_idl_message_decode(p->service, HIX_IDL_RESPONSE, id, p->resp_wire.data(),
                             static_cast<uint32_t>(p->resp_wire.size()), resp,
                             resp_len) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  return p->rc;
}

int hix_client_release(hix_client_struct* handle) {
  sim_state& s = state();
  std::shared_ptr<dispatcher> d;
  int rc = HIX_NO_ERR;
  {
    std::lock_guard<std::mutex> lk(s.m);
    if (!usable(s, handle)) {
      return HIX_INTERNAL_ERR;
    }
    rc = forced_result(s, hix_sim::call::release);
    d = unlink_handle(s, handle);
  }
  d->stop();
  return rc;
}

}  // extern "C"

namespace hix_sim {

response default_handler(const request& req) {
  response r;
  r.client_id = req.client_id;
  return r;
}

void reset() {
  sim_state& s = state();
  std::vector<std::shared_ptr<dispatcher>> stopped;
  std::vector<std::thread> timers;
  {
    std::lock_guard<std::mutex> lk(s.m);
    std::vector<hix_client_struct*> live = s.live;
    for (hix_client_struct* h : live) {
      stopped.push_back(unlink_handle(s, h));
    }
    s.service_up = true;
    s.instances = 1;
    s.forced.fill(0);
    s.handler = default_handler;
    s.requests.clear();
    s.next_client_id = 1;
    s.st = stats{};
    ++s.generation;
    timers.swap(s.timers);
    s.cv.notify_all();
  }
  for (auto& d : stopped) {
    d->stop();
  }
  for (auto& t : timers) {
    t.join();
  }
}

void set_service_available(bool up, std::chrono::milliseconds delay) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  if (delay.count() <= 0) {
    apply_availability(s, up);
    return;
  }
  const uint64_t gen = s.generation;
  const auto when = clock_type::now() + delay;
  s.timers.emplace_back([&s, gen, when, up] {
    std::unique_lock<std::mutex> tlk(s.m);
    s.cv.wait_until(tlk, when, [&] { return s.generation != gen; });
    if (s.generation == gen) {
      apply_availability(s, up);
    }
  });
}

void set_instance_count(unsigned int n) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  s.instances = n;
}

void set_call_result(call c, int code) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  s.forced[static_cast<size_t>(c)] = code;
}

void set_request_handler(request_handler h) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  s.handler = std::move(h);
}

namespace {
std::vector<uint64_t> live_client_ids(const sim_state& s) {
  std::vector<uint64_t> ids;
  for (const hix_client_struct* h : s.live) {
    if (h->k == hix_client_struct::kind::client) {
      ids.push_back(h->id);
    }
  }
  return ids;
}
}  // namespace

std::vector<uint64_t> clients() {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  return live_client_ids(s);
}

bool wait_for_clients(const std::function<bool(const std::vector<uint64_t>&)>& pred,
                      std::chrono::milliseconds timeout) {
  sim_state& s = state();
  std::unique_lock<std::mutex> lk(s.m);
  return s.cv.wait_for(lk, timeout, [&] { return pred(live_client_ids(s)); });
}

int client_instance(uint64_t client_id) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.clients_by_id.find(client_id);
  return it == s.clients_by_id.end() ? -1 : static_cast<int>(it->second->instance_id);
}

int push_report(uint64_t client_id, const std::string& payload) {
  return push_payload<SNS_CLIENT_REPORT_IND_V01>(client_id, SNS_CLIENT_MSG_ID_REPORT_IND_V01,
                                                 payload);
}

int push_jumbo_report(uint64_t client_id, const std::string& payload) {
  return push_payload<SNS_CLIENT_JUMBO_REPORT_IND_V01>(
      client_id, SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, payload);
}

int push_raw(uint64_t client_id, unsigned int msg_id, const std::string& body) {
  return push_body(client_id, msg_id, body);
}

bool break_connection(uint64_t client_id, int error) {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.clients_by_id.find(client_id);
  if (it == s.clients_by_id.end()) {
    return false;
  }
  hix_client_struct* h = it->second;
  if (error != 0) {
    h->broken = true;
  }
  if (h->error_cb != nullptr) {
    hix_client_error_cb cb = h->error_cb;
    void* data = h->error_data;
    h->disp->post([h, cb, data, error] { cb(h, error, data); });
  }
  return true;
}

bool flush(uint64_t client_id, std::chrono::milliseconds timeout) {
  std::shared_ptr<dispatcher> d;
  {
    sim_state& s = state();
    std::lock_guard<std::mutex> lk(s.m);
    auto it = s.clients_by_id.find(client_id);
    if (it == s.clients_by_id.end()) {
      return false;
    }
    d = it->second->disp;
  }
  return d->flush(timeout);
}

stats get_stats() {
  sim_state& s = state();
  std::lock_guard<std::mutex> lk(s.m);
  return s.st;
}

}  // namespace hix_sim
