// The stand-in's state: its handles, the service attached to it and the
// presence that service announced, the forced results and the counters, all
// under one mutex. Handles are never freed, so a call made with a released
// handle is detected and counted instead of touching freed memory.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dispatcher.h"
#include "hix/hix_client.h"
#include "hix_host.h"

struct hix_client_struct {
  enum class kind { notifier, client };
  kind k = kind::client;
  uint64_t id = 0;  // the client id the service gave it; 0 for a notifier
  hix_idl_service_object* service = nullptr;
  std::shared_ptr<hix_standin::dispatcher> disp;
  // The fields below are guarded by the registry's mutex.
  bool released = false;
  bool broken = false;
  hix_client_notify_cb notify_cb = nullptr;
  void* notify_data = nullptr;
  hix_client_ind_cb ind_cb = nullptr;
  void* ind_data = nullptr;
  hix_client_error_cb error_cb = nullptr;
  void* error_data = nullptr;
  // Error reports running on threads of their own (deliver_error_apart).
  int apart_reports = 0;
};

namespace hix_standin {

constexpr size_t kCallCount = 7;

struct registry {
  std::mutex m;  // guards everything below and the guarded fields of every handle
  hix_host::service* service = nullptr;
  bool service_up = false;
  unsigned int instances = 0;
  std::array<int, kCallCount> forced{};
  std::unordered_set<hix_client_struct*> known;                    // every handle ever made
  std::vector<std::unique_ptr<hix_client_struct>> handles;         // owns them; never shrinks
  std::vector<hix_client_struct*> live;                            // not released, oldest first
  std::unordered_map<uint64_t, hix_client_struct*> clients_by_id;  // live clients
  hix_host::counters counters;
  // Clients whose release has begun, since the last reset.
  std::unordered_set<uint64_t> released_clients;
  // Signalled when a release begins and when an error report apart returns.
  std::condition_variable changed;

  int forced_result(hix_host::call c) const { return forced[static_cast<size_t>(c)]; }

  // A handle made here and not released; counts the use of a released one.
  bool usable(hix_client_struct* h);

  hix_client_struct* new_handle(hix_client_struct::kind k, hix_idl_service_object* svc,
                                const std::string& thread_name);

  // Marks `h` released, takes it out of the lookups and tells the service
  // of a released client; the caller stops the returned dispatcher outside
  // the mutex.
  std::shared_ptr<dispatcher> unlink(hix_client_struct* h);

  // Posts the notification `ev` to a notifier with a callback.
  void post_notify(hix_client_struct* h, hix_client_notify_event_type ev);

  // The live client `client_id`, or nullptr.
  hix_client_struct* client(uint64_t client_id) const;

  // Waits, with `lk` on the mutex, until no error report apart of `h` runs,
  // unless the caller is one of them.
  void wait_for_apart_reports(std::unique_lock<std::mutex>& lk, hix_client_struct* h);
};

// The handle whose error report apart runs on this thread; null for none.
hix_client_struct*& apart_report_handle();

// Never destroyed: threads of the stand-in may outlive static destruction.
registry& the_registry();

}  // namespace hix_standin
