// The simulated sensor client service, attached to the HIX stand-in: its
// clients, its request thread, its presence and its timers (controls:
// hix_sim.h).
//
// Lock order: presence_m_, then the stand-in's lock, then m_. The stand-in
// calls the hooks (open, closed, receive, reset) with its lock held or not;
// nothing here calls into the stand-in with m_ held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hix_host.h"
#include "hix_sim.h"

namespace hix_sim {

class simulated_service final : public hix_host::service {
 public:
  // hix_host::service
  uint64_t open(const hix_idl_service_object* service, unsigned int instance) override;
  void closed(uint64_t client_id) override;
  void receive(const hix_host::request& req, hix_host::answer reply) override;
  void reset() override;

  void attach();
  void add_reset_hook(std::function<void()> hook);
  void set_available(bool up, std::chrono::milliseconds delay);
  void set_instance_count(unsigned int n);
  void set_handler(request_handler h);

  std::vector<uint64_t> clients();
  int client_instance(uint64_t client_id);
  bool wait_for_clients(const std::function<bool(const std::vector<uint64_t>&)>& pred,
                        std::chrono::milliseconds timeout);
  // The service object the client opened with; nullptr for an unknown one.
  const hix_idl_service_object* client_service(uint64_t client_id);

  uint64_t requests();
  uint64_t clients_opened();

 private:
  struct client {
    uint64_t id;
    unsigned int instance;
    const hix_idl_service_object* service;
  };
  struct queued {
    request req;
    const hix_idl_service_object* service;
    hix_host::answer reply;
  };

  void loop();
  // Tells the stand-in the presence now set; with presence_m_ held.
  void announce();
  std::vector<uint64_t> live_ids() const;

  std::mutex presence_m_;       // orders the announcements of presence
  std::mutex m_;                // guards everything below
  std::condition_variable cv_;  // clients opened or closed, requests queued, timers
  bool up_ = true;
  unsigned int instances_ = 1;
  request_handler handler_ = default_handler;
  std::vector<std::function<void()>> reset_hooks_;
  std::vector<client> clients_;  // open, oldest first
  uint64_t next_client_id_ = 1;
  uint64_t requests_ = 0;
  uint64_t clients_opened_ = 0;
  std::deque<queued> queue_;
  bool thread_started_ = false;
  uint64_t generation_ = 0;  // bumped by reset, cancels pending timers
  std::vector<std::thread> timers_;
};

// Never destroyed: its threads may outlive static destruction.
simulated_service& the_service();

}  // namespace hix_sim
