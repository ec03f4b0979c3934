#include "service.h"

#include <algorithm>

#include "hix/hix_client.h"
#include "messages.h"

namespace hix_sim {

// Ids only grow between resets and new clients go to the back, which keeps clients_ oldest first.
uint64_t simulated_service::open(const hix_idl_service_object* service, unsigned int instance) {
  std::lock_guard<std::mutex> lk(m_);
  const uint64_t id = next_client_id_++;
  clients_.push_back({id, instance, service});
  ++clients_opened_;
  cv_.notify_all();
  return id;
}

void simulated_service::closed(uint64_t client_id) {
  std::lock_guard<std::mutex> lk(m_);
  clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                [&](const client& c) { return c.id == client_id; }),
                 clients_.end());
  cv_.notify_all();
}

void simulated_service::receive(const hix_host::request& req, hix_host::answer reply) {
  queued q;
  q.req.client_id = req.client_id;
  q.req.msg_id = req.msg_id;
  q.req.wire = req.wire;
  q.service = req.service;
  // Decoding runs on the caller's thread. A request that fails here is answered at once, never
  // reaches the handler and is not counted in requests_.
  if (!decode_request(req.service, &q.req)) {
    reply(HIX_INTERNAL_ERR, std::string());
    return;
  }
  q.reply = std::move(reply);
  std::lock_guard<std::mutex> lk(m_);
  // The worker starts with the first request and is detached because loop() never returns. It
  // needs m_, held here, so it first looks at the queue after the push below.
  if (!thread_started_) {
    thread_started_ = true;
    std::thread([this] { loop(); }).detach();
  }
  queue_.push_back(std::move(q));
  cv_.notify_all();
}

// Runs the handler on one request at a time, without the lock.
void simulated_service::loop() {
  std::unique_lock<std::mutex> lk(m_);
  for (;;) {
    cv_.wait(lk, [&] { return !queue_.empty(); });
    queued q = std::move(queue_.front());
    queue_.pop_front();
    // A copy, so set_handler() can replace handler_ while this request is still running on the old
    // one.
    request_handler handler = handler_;
    ++requests_;
    // The handler may push indications, which look up the client under m_; holding the lock here
    // would deadlock.
    lk.unlock();

    response r;
    try {
      r = handler ? handler(q.req) : default_handler(q.req);
    } catch (...) {
      // An exception leaving this thread would end the process, so the client's send gets
      // HIX_INTERNAL_ERR instead.
      r = response{};
      r.rc = HIX_INTERNAL_ERR;
    }
    if (r.reply) {
      std::string wire;
      const int rc = encode_response(q.service, q.req, r, &wire);
      // An encoding failure takes precedence over the handler's own rc.
      q.reply(rc != HIX_NO_ERR ? rc : r.rc, std::move(wire));
    }
    // Both are emptied before locking again, so that destroying what the handler or reply captured
    // does not run under m_.
    handler = nullptr;
    q = queued{};
    lk.lock();
  }
}

void simulated_service::reset() {
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard<std::mutex> lk(m_);
    // Copied so that the hooks run without m_ and may call back into the service; they stay
    // registered for later resets.
    hooks = reset_hooks_;
  }
  for (auto& hook : hooks) {
    hook();
  }
  std::vector<std::thread> timers;
  {
    std::lock_guard<std::mutex> lk(m_);
    up_ = true;
    instances_ = 1;
    handler_ = default_handler;
    queue_.clear();
    clients_.clear();
    next_client_id_ = 1;
    requests_ = 0;
    clients_opened_ = 0;
    ++generation_;
    timers.swap(timers_);
    cv_.notify_all();
  }
  // Joined with neither lock held: a cancelled timer needs m_ to wake and return, and one already
  // due needs presence_m_ first.
  for (auto& t : timers) {
    t.join();
  }
  std::lock_guard<std::mutex> plk(presence_m_);
  announce();
}

void simulated_service::attach() {
  std::lock_guard<std::mutex> plk(presence_m_);
  hix_host::attach(this);
  announce();
}

void simulated_service::announce() {
  bool up = false;
  unsigned int instances = 0;
  {
    std::lock_guard<std::mutex> lk(m_);
    up = up_;
    instances = instances_;
  }
  hix_host::set_presence(up, instances);
}

void simulated_service::add_reset_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(m_);
  reset_hooks_.push_back(std::move(hook));
}

void simulated_service::set_available(bool up, std::chrono::milliseconds delay) {
  // Without a positive delay the change is made and announced before the call returns.
  if (delay.count() <= 0) {
    std::lock_guard<std::mutex> plk(presence_m_);
    {
      std::lock_guard<std::mutex> lk(m_);
      up_ = up;
    }
    announce();
    return;
  }
  std::lock_guard<std::mutex> lk(m_);
  const uint64_t gen = generation_;
  // Fixed before the thread exists, so a slow thread start does not lengthen the delay.
  const auto when = std::chrono::steady_clock::now() + delay;
  timers_.emplace_back([this, gen, when, up] {
    {
      std::unique_lock<std::mutex> tlk(m_);
      // True means a reset came first; false means the deadline passed with the generation
      // unchanged.
      if (cv_.wait_until(tlk, when, [&] { return generation_ != gen; })) {
        return;
      }
    }
    std::lock_guard<std::mutex> plk(presence_m_);
    {
      std::lock_guard<std::mutex> tlk(m_);
      // Checked again because m_ was released to take presence_m_ first, and a reset may have run
      // in that gap. A timer made at generation 0 that now finds 1 leaves up_ alone.
      if (generation_ != gen) {
        return;
      }
      up_ = up;
    }
    announce();
  });
}

void simulated_service::set_instance_count(unsigned int n) {
  std::lock_guard<std::mutex> plk(presence_m_);
  {
    std::lock_guard<std::mutex> lk(m_);
    instances_ = n;
  }
  announce();
}

void simulated_service::set_handler(request_handler h) {
  std::lock_guard<std::mutex> lk(m_);
  handler_ = std::move(h);
}

// The caller must hold m_.
std::vector<uint64_t> simulated_service::live_ids() const {
  std::vector<uint64_t> ids;
  for (const client& c : clients_) {
    ids.push_back(c.id);
  }
  return ids;
}

std::vector<uint64_t> simulated_service::clients() {
  std::lock_guard<std::mutex> lk(m_);
  return live_ids();
}

int simulated_service::client_instance(uint64_t client_id) {
  std::lock_guard<std::mutex> lk(m_);
  for (const client& c : clients_) {
    if (c.id == client_id) {
      return static_cast<int>(c.instance);
    }
  }
  return -1;
}

bool simulated_service::wait_for_clients(
    const std::function<bool(const std::vector<uint64_t>&)>& pred,
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lk(m_);
  // The predicate is tried before any waiting, so a list that already matches returns true even
  // with a zero timeout.
  return cv_.wait_for(lk, timeout, [&] { return pred(live_ids()); });
}

const hix_idl_service_object* simulated_service::client_service(uint64_t client_id) {
  std::lock_guard<std::mutex> lk(m_);
  for (const client& c : clients_) {
    if (c.id == client_id) {
      return c.service;
    }
  }
  return nullptr;
}

uint64_t simulated_service::requests() {
  std::lock_guard<std::mutex> lk(m_);
  return requests_;
}

uint64_t simulated_service::clients_opened() {
  std::lock_guard<std::mutex> lk(m_);
  return clients_opened_;
}

simulated_service& the_service() {
  static simulated_service* s = new simulated_service;
  return *s;
}

}  // namespace hix_sim
